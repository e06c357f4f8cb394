target_sources(app PRIVATE ${CMAKE_CURRENT_LIST_DIR}/QorLocale.cpp ${CMAKE_CURRENT_LIST_DIR}/QorLocale.h)
