target_sources(kit PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Strutils.h ${CMAKE_CURRENT_LIST_DIR}/Strutils.cpp)
