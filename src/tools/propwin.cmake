target_sources(tools PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Propfields.cpp)
