musdex_add_test(FilebytesTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/FilebytesTest.cpp LIBS tracks)
target_include_directories(FilebytesTest PRIVATE ${CMAKE_SOURCE_DIR}/tests/wmatags)
