musdex_add_test(maxmin_test GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/MaxminTest.cpp LIBS kit)
