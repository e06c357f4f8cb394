musdex_add_test(dateutil_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/DateutilTest.cpp LIBS kit)
musdex_add_fuzzer(fuzz_kit_text SOURCES ${CMAKE_CURRENT_LIST_DIR}/FuzzKitText.cpp LIBS kit
  CORPUS ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/fuzz_kit_text)
