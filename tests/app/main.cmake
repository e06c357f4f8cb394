musdex_add_test(mainrules_test GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/MainRulesTest.cpp LIBS app)
musdex_add_test(mainwin_test GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/MainWinTest.cpp LIBS app classlib_test_support)
# Tags of dropped files are read through libWMATags.so in the test program's folder.
add_dependencies(mainwin_test WMATags)
