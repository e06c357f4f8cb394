# The HTTP side of the update library: locked heap, strings, sockets, URLs, dates, HTTP client.
target_sources(updater_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Allocator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Qorstring.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NetUtils.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Parseurl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Netdate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QorHTTP.cpp)
target_link_libraries(updater_core PUBLIC qorsupport)
