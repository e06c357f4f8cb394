musdex_add_test(dbrep_test GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DbrepTest.cpp ${CMAKE_CURRENT_LIST_DIR}/PdfTools.cpp
  LIBS tools classlib_test_support)
