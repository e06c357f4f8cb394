musdex_add_test(kitlabel_test GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/KitLabelTest.cpp LIBS kit)
