target_sources(tools PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Propfields.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Categoryfield.h ${CMAKE_CURRENT_LIST_DIR}/Categoryfield.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Propwin.h ${CMAKE_CURRENT_LIST_DIR}/Propwin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Masspropwin.h ${CMAKE_CURRENT_LIST_DIR}/Masspropwin.cpp)
# The windows place the kit's edits.
target_link_libraries(tools PUBLIC kit)
