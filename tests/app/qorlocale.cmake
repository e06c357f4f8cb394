musdex_add_test(qorlocale_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/QorLocaleTest.cpp ${CMAKE_SOURCE_DIR}/src/app/QorLocale.cpp LIBS platform)
