add_executable(bench_mainwin ${CMAKE_CURRENT_LIST_DIR}/MainWinBench.cpp)
target_link_libraries(bench_mainwin PRIVATE app)
