target_sources(tracks PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Tagbinding.cpp)
target_link_libraries(tracks PUBLIC ${CMAKE_DL_LIBS})
