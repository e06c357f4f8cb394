musdex_add_test(kitlists_test GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/KitListsTest.cpp LIBS kit)
