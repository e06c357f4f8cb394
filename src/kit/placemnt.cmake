target_sources(kit PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Placemnt.h ${CMAKE_CURRENT_LIST_DIR}/Placemnt.cpp)
