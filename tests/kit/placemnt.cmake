musdex_add_test(placemnt_test GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/PlacemntTest.cpp LIBS kit classlib_test_support)
