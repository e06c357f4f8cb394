add_executable(bench_tools ${CMAKE_CURRENT_LIST_DIR}/ToolsBench.cpp)
target_link_libraries(bench_tools PRIVATE tools bench_records)
