musdex_add_test(strutils_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/StrutilsTest.cpp LIBS kit)
