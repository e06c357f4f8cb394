musdex_add_test(pickdate_test GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/PickDateTest.cpp LIBS kit)
