target_sources(catalogue PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Qorstrhash.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Dbmanager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Localetext.cpp)
