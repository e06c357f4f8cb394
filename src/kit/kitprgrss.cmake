target_sources(kit PRIVATE ${CMAKE_CURRENT_LIST_DIR}/spare/KitPrgrss.h ${CMAKE_CURRENT_LIST_DIR}/spare/KitPrgrss.cpp)
