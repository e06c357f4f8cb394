target_sources(app PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Scanwin.h ${CMAKE_CURRENT_LIST_DIR}/Scanwin.cpp)
target_link_libraries(app PUBLIC classlib catalogue)
