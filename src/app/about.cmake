target_sources(app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/About.h ${CMAKE_CURRENT_LIST_DIR}/About.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Splash.h ${CMAKE_CURRENT_LIST_DIR}/Splash.cpp)
