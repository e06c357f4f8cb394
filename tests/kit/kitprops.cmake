musdex_add_test(kitprops_test GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/KitPropsTest.cpp LIBS kit)
musdex_add_fuzzer(fuzz_stored_props SOURCES ${CMAKE_CURRENT_LIST_DIR}/FuzzStoredProps.cpp LIBS kit
  CORPUS ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/fuzz_stored_props)
