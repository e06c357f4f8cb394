target_sources(tracks PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Id3libimage.cpp)
