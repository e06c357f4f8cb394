add_executable(bench_catalogue ${CMAKE_CURRENT_LIST_DIR}/CatalogueBench.cpp)
target_link_libraries(bench_catalogue PRIVATE catalogue bench_records SQLite::SQLite3)
