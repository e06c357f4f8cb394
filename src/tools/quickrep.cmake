target_sources(tools PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Quickrep.h ${CMAKE_CURRENT_LIST_DIR}/Quickrep.cpp)
target_link_libraries(tools PUBLIC Qt6::PrintSupport)
