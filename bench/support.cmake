add_library(bench_support STATIC ${CMAKE_CURRENT_LIST_DIR}/TaggedCorpus.cpp)
target_link_libraries(bench_support PUBLIC benchmark::benchmark platform)
add_library(bench_records STATIC ${CMAKE_CURRENT_LIST_DIR}/RecordCorpus.cpp)
target_link_libraries(bench_records PUBLIC catalogue)
