musdex_add_test(Id3v24tagTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/Id3v24tagTest.cpp LIBS tracks)
target_include_directories(Id3v24tagTest PRIVATE ${CMAKE_SOURCE_DIR}/tests/wmatags)
# Its fixtures compress frames as tag writers do.
find_package(ZLIB REQUIRED)
target_link_libraries(Id3v24tagTest PRIVATE ZLIB::ZLIB)
