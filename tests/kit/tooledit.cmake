musdex_add_test(tooledit_test GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ToolEditTest.cpp ${CMAKE_CURRENT_LIST_DIR}/FileEditTest.cpp
  LIBS kit classlib_test_support)
