musdex_add_test(dateutil_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/DateutilTest.cpp LIBS kit)
