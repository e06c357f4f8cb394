musdex_add_test(dragdrop_test GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DropTargetTest.cpp
  LIBS kit classlib_test_support)
musdex_add_fuzzer(fuzz_drop_data SOURCES ${CMAKE_CURRENT_LIST_DIR}/FuzzDropData.cpp LIBS kit
  CORPUS ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/fuzz_drop_data)
