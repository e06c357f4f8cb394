musdex_add_test(FindersTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/FindersTest.cpp LIBS tools)
