musdex_add_test(kitctrls_test GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/KitCtrlsTest.cpp LIBS kit)
