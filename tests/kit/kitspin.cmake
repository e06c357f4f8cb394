musdex_add_test(kitspin_test GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/KitSpinTest.cpp LIBS kit classlib_test_support)
