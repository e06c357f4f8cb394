musdex_add_test(PrefsTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/PrefsTest.cpp LIBS catalogue)
musdex_add_test(CategoryTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/CategoryTest.cpp LIBS catalogue)
musdex_add_fuzzer(fuzz_desktop_entry SOURCES ${CMAKE_CURRENT_LIST_DIR}/FuzzDesktopEntry.cpp LIBS catalogue
  CORPUS ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/fuzz_desktop_entry)
