target_sources(kit PRIVATE ${CMAKE_CURRENT_LIST_DIR}/KitRes.h ${CMAKE_CURRENT_LIST_DIR}/KitRes.cpp
                           ${CMAKE_CURRENT_LIST_DIR}/KitConst.h ${CMAKE_CURRENT_LIST_DIR}/KitConst.cpp)
