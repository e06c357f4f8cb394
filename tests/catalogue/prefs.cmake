musdex_add_test(PrefsTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/PrefsTest.cpp LIBS catalogue)
musdex_add_test(CategoryTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/CategoryTest.cpp LIBS catalogue)
