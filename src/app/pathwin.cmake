target_sources(app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Pathwin.h ${CMAKE_CURRENT_LIST_DIR}/Pathwin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Filewin.h ${CMAKE_CURRENT_LIST_DIR}/Filewin.cpp)
