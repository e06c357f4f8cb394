target_sources(kit PRIVATE ${CMAKE_CURRENT_LIST_DIR}/spare/KitLists.h ${CMAKE_CURRENT_LIST_DIR}/spare/KitLists.cpp)
target_sources(kit PRIVATE ${CMAKE_CURRENT_LIST_DIR}/spare/KitCheckList.cpp)
