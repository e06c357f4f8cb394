musdex_add_test(TagtextTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/TagtextTest.cpp LIBS tools)
musdex_add_test(RenamerTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/RenamerTest.cpp LIBS tools)
musdex_add_test(Id3toolsTest GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/Id3toolsTest.cpp LIBS tools classlib_test_support)
target_include_directories(Id3toolsTest PRIVATE ${CMAKE_SOURCE_DIR}/tests/wmatags)
