target_sources(kit PRIVATE ${CMAKE_CURRENT_LIST_DIR}/spare/Dateutil.h ${CMAKE_CURRENT_LIST_DIR}/spare/Dateutil.cpp)
