musdex_add_test(PrefswndTest GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/PrefswndTest.cpp LIBS app classlib_test_support)
