target_sources(catalogue PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ScanProgress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Dbscan.h ${CMAKE_CURRENT_LIST_DIR}/Dbscan.cpp)
