target_sources(tools PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Dupes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Searchcriteria.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Searchwin.h ${CMAKE_CURRENT_LIST_DIR}/Searchwin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Findwin.h ${CMAKE_CURRENT_LIST_DIR}/Findwin.cpp)
