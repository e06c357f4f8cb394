target_sources(tools PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Dbrep.h ${CMAKE_CURRENT_LIST_DIR}/Dbrep.cpp)
