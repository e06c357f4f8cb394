target_sources(app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Prefswnd.h ${CMAKE_CURRENT_LIST_DIR}/Prefswnd.cpp)
