target_sources(tools PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Catwin.h ${CMAKE_CURRENT_LIST_DIR}/Catwin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Pathlabelwin.h ${CMAKE_CURRENT_LIST_DIR}/Pathlabelwin.cpp)
# The tool windows carry the form component and use the localised texts of the program.
target_link_libraries(tools PUBLIC app)
