musdex_add_test(ExportTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/ExportTest.cpp LIBS catalogue)
