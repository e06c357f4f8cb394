musdex_add_test(ListMessagesTest GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/ListMessagesTest.cpp LIBS tools classlib_test_support)
