musdex_add_test(qorsupport_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/QorsupportTest.cpp LIBS qorsupport)
