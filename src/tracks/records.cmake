target_sources(tracks PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Dbrecord.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Id3v1tag.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mp3info.cpp)
