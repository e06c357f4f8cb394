target_sources(tools PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Toolhost.h
  ${CMAKE_CURRENT_LIST_DIR}/Tagtext.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Renamer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Tagops.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Id3tools.h ${CMAKE_CURRENT_LIST_DIR}/Id3tools.cpp)
