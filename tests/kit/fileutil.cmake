musdex_add_test(fileutil_test GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/FileUtilTest.cpp LIBS kit classlib_test_support)
