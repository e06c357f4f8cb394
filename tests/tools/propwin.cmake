musdex_add_test(PropwinTest GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/PropwinTest.cpp LIBS tools classlib_test_support)
