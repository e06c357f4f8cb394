target_sources(kit PRIVATE ${CMAKE_CURRENT_LIST_DIR}/KitProps.h ${CMAKE_CURRENT_LIST_DIR}/KitProps.cpp)
