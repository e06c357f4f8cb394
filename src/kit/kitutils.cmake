target_sources(kit PRIVATE ${CMAKE_CURRENT_LIST_DIR}/KitUtils.h ${CMAKE_CURRENT_LIST_DIR}/KitUtils.cpp)
target_link_libraries(kit PRIVATE ${CMAKE_DL_LIBS})
