target_sources(app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Askmedia.h ${CMAKE_CURRENT_LIST_DIR}/Askmedia.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Askremove.h ${CMAKE_CURRENT_LIST_DIR}/Askremove.cpp)
