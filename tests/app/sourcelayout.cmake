musdex_add_test(SourceLayoutTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/SourceLayoutTest.cpp)
