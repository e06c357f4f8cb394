target_sources(kit PRIVATE ${CMAKE_CURRENT_LIST_DIR}/spare/KitTimer.h ${CMAKE_CURRENT_LIST_DIR}/spare/KitTimer.cpp)
