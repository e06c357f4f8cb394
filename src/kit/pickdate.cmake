target_sources(kit PRIVATE ${CMAKE_CURRENT_LIST_DIR}/spare/PickDate.h ${CMAKE_CURRENT_LIST_DIR}/spare/PickDate.cpp)
