musdex_add_test(qortform_test GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/QorTFormTest.cpp LIBS forms classlib_test_support)
musdex_add_test(qorlocale_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/QorLocaleTest.cpp LIBS forms)
musdex_add_test(mainrules_test GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/MainRulesTest.cpp LIBS forms)
