target_sources(tracks PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Id3v2bytes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Id3v24tag.cpp)
# Compressed ID3v2 frames are inflated by us, never by id3lib.
find_package(ZLIB REQUIRED)
target_link_libraries(tracks PRIVATE ZLIB::ZLIB)
