musdex_add_test(kithook_test GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/KitHookTest.cpp LIBS kit classlib_test_support)
