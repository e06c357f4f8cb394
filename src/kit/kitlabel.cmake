target_sources(kit PRIVATE ${CMAKE_CURRENT_LIST_DIR}/spare/KitLabel.h ${CMAKE_CURRENT_LIST_DIR}/spare/KitLabel.cpp)
