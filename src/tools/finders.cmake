target_sources(tools PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Dupes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Searchcriteria.cpp)
