target_sources(tools PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Catwin.h ${CMAKE_CURRENT_LIST_DIR}/Catwin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Pathlabelwin.h ${CMAKE_CURRENT_LIST_DIR}/Pathlabelwin.cpp)
