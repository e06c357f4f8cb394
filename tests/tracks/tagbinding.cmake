musdex_add_test(TagbindingTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/TagbindingTest.cpp LIBS tracks)
target_include_directories(TagbindingTest PRIVATE ${CMAKE_SOURCE_DIR}/tests/wmatags)
# The binding loads libWMATags.so from the test program's own folder.
add_dependencies(TagbindingTest WMATags)

musdex_add_fuzzer(fuzz_readtags SOURCES ${CMAKE_CURRENT_LIST_DIR}/FuzzReadTags.cpp LIBS tracks
  CORPUS ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/fuzz_readtags)
add_dependencies(fuzz_readtags WMATags)
# Its fixtures compress frames as tag writers do.
find_package(ZLIB REQUIRED)
target_link_libraries(TagbindingTest PRIVATE ZLIB::ZLIB)
# TagLib reads the same damaged tags as another program would.
target_link_libraries(TagbindingTest PRIVATE PkgConfig::TAGLIB)
