musdex_add_test(ToolcommandsTest GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/ToolcommandsTest.cpp
  LIBS app tools classlib_test_support)
