musdex_add_test(maincommands_test GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MainCommandsTest.cpp
  LIBS app classlib_test_support)
