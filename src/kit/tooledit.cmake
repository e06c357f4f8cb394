target_sources(kit PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ToolEdit.h ${CMAKE_CURRENT_LIST_DIR}/ToolEdit.cpp)
