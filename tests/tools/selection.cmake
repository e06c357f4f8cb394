musdex_add_test(selection_test GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SelectionTest.cpp
  LIBS tools classlib_test_support)
