musdex_add_test(kitutils_test GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/KitUtilsTest.cpp LIBS kit classlib_test_support)
