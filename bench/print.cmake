add_executable(bench_print ${CMAKE_CURRENT_LIST_DIR}/PrintBench.cpp)
target_link_libraries(bench_print PRIVATE tools bench_records benchmark::benchmark)
