musdex_add_test(Id3libimageTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/Id3libimageTest.cpp LIBS tracks)
target_include_directories(Id3libimageTest PRIVATE ${CMAKE_SOURCE_DIR}/tests/wmatags)
find_package(ZLIB REQUIRED)
target_link_libraries(Id3libimageTest PRIVATE ZLIB::ZLIB)
