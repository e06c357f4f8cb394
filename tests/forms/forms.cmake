musdex_add_test(qortform_test GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/QorTFormTest.cpp LIBS forms classlib_test_support)
musdex_add_test(qorlocale_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/QorLocaleTest.cpp LIBS forms)
musdex_add_test(mainrules_test GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/MainRulesTest.cpp LIBS forms)
musdex_add_fuzzer(fuzz_language_file SOURCES ${CMAKE_CURRENT_LIST_DIR}/FuzzLanguageFile.cpp LIBS forms
  CORPUS ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/fuzz_language_file)
