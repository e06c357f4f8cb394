musdex_add_test(choosers_test GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ChoosersTest.cpp
  LIBS tools classlib_test_support)
