musdex_add_test(inifiles_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/IniFilesTest.cpp LIBS classlib)
musdex_add_fuzzer(fuzz_ini
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FuzzIni.cpp
  LIBS classlib
  CORPUS ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/fuzz_ini)
musdex_add_fuzzer(fuzz_numbers
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FuzzNumbers.cpp
  LIBS classlib
  CORPUS ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/fuzz_numbers)
