target_sources(kit PRIVATE ${CMAKE_CURRENT_LIST_DIR}/FileUtil.h ${CMAKE_CURRENT_LIST_DIR}/FileUtil.cpp)
