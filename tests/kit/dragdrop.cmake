musdex_add_test(dragdrop_test GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DropTargetTest.cpp
  LIBS kit classlib_test_support)
