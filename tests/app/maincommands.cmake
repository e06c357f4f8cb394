musdex_add_test(maincommands_test GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MainCommandsTest.cpp
  LIBS app classlib_test_support)
target_include_directories(maincommands_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/tools)
