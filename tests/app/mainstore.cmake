# The start on a settings store that another program holds.
musdex_add_test(mainstore_test GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/MainStoreTest.cpp LIBS app classlib_test_support)
