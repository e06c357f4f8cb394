musdex_add_test(WmaTagsTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/WmaTagsTest.cpp LIBS WMATags)
