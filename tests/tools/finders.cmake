musdex_add_test(FindersTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/FindersTest.cpp LIBS tools)
musdex_add_test(FindwinTest GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/FindwinTest.cpp LIBS tools classlib_test_support)
