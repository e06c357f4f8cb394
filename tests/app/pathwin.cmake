musdex_add_test(PathwinTest GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/PathwinTest.cpp LIBS app classlib_test_support)
