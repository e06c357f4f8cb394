target_sources(kit PRIVATE ${CMAKE_CURRENT_LIST_DIR}/KitSpin.h ${CMAKE_CURRENT_LIST_DIR}/KitSpin.cpp)
