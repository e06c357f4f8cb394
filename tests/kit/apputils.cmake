musdex_add_test(apputils_test GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/ApputilsTest.cpp LIBS kit)
