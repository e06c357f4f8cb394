add_executable(bench_scan ${CMAKE_CURRENT_LIST_DIR}/ScanBench.cpp)
target_link_libraries(bench_scan PRIVATE catalogue tracks PkgConfig::TAGLIB bench_support)
