target_sources(kit PRIVATE ${CMAKE_CURRENT_LIST_DIR}/KitCtrls.h ${CMAKE_CURRENT_LIST_DIR}/KitCtrls.cpp)
