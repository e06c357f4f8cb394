add_executable(bench_tags ${CMAKE_CURRENT_LIST_DIR}/TagsBench.cpp)
target_link_libraries(bench_tags PRIVATE tracks PkgConfig::TAGLIB bench_support)
