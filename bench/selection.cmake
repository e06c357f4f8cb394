add_executable(bench_selection ${CMAKE_CURRENT_LIST_DIR}/SelectionBench.cpp)
target_link_libraries(bench_selection PRIVATE tools bench_records)
