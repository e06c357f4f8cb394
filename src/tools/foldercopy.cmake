target_sources(tools PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Foldercopy.h ${CMAKE_CURRENT_LIST_DIR}/Foldercopy.cpp)
