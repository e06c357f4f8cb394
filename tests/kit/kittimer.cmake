musdex_add_test(kittimer_test GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/KitTimerTest.cpp LIBS kit)
