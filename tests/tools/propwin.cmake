musdex_add_test(PropwinTest GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/PropwinTest.cpp LIBS tools classlib_test_support)
target_include_directories(PropwinTest PRIVATE ${CMAKE_SOURCE_DIR}/tests/wmatags)
