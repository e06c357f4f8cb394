musdex_add_test(mainprint_test GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MainPrintTest.cpp ${CMAKE_SOURCE_DIR}/tests/tools/PdfTools.cpp
  LIBS app classlib_test_support)
target_include_directories(mainprint_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/tools)
