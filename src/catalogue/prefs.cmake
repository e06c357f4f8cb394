target_sources(catalogue PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Prefs.cpp)
