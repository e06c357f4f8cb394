target_sources(kit PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Apputils.h ${CMAKE_CURRENT_LIST_DIR}/Apputils.cpp)
