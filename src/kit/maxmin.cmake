target_sources(kit PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Maxmin.h ${CMAKE_CURRENT_LIST_DIR}/Maxmin.cpp)
