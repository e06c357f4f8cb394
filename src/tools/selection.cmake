target_sources(tools PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Selectionwin.h ${CMAKE_CURRENT_LIST_DIR}/Selectionwin.cpp)
