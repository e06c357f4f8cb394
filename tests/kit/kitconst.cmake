musdex_add_test(kitconst_test GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/KitConstTest.cpp LIBS kit)
