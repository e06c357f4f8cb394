musdex_add_test(kitprops_test GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/KitPropsTest.cpp LIBS kit)
