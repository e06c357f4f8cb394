target_sources(kit PRIVATE ${CMAKE_CURRENT_LIST_DIR}/spare/DateEdit.h ${CMAKE_CURRENT_LIST_DIR}/spare/DateEdit.cpp)
