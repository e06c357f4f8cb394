target_sources(kit PRIVATE ${CMAKE_CURRENT_LIST_DIR}/spare/SecretPanel.h ${CMAKE_CURRENT_LIST_DIR}/spare/SecretPanel.cpp)
