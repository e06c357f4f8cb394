musdex_add_test(quickrep_test GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/QuickrepTest.cpp ${CMAKE_CURRENT_LIST_DIR}/PdfTools.cpp
  LIBS tools classlib_test_support)
