target_sources(kit PRIVATE ${CMAKE_CURRENT_LIST_DIR}/KitHook.h ${CMAKE_CURRENT_LIST_DIR}/KitHook.cpp)
