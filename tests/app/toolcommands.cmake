musdex_add_test(ToolcommandsTest GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/ToolcommandsTest.cpp
  LIBS app classlib_test_support)
target_include_directories(ToolcommandsTest PRIVATE ${CMAKE_SOURCE_DIR}/tests/tools)
