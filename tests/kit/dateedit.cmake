musdex_add_test(dateedit_test GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/DateEditTest.cpp LIBS kit)
