# The main window; the program itself.
target_sources(app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Main.h ${CMAKE_CURRENT_LIST_DIR}/Main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainView.cpp ${CMAKE_CURRENT_LIST_DIR}/MainFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainPrint.cpp)
# The update library is linked, so its four functions are called directly.
target_link_libraries(app PUBLIC QorUpdate tracks kit tools)

add_executable(musdex ${CMAKE_CURRENT_LIST_DIR}/Musdex.cpp)
target_link_libraries(musdex PRIVATE app)
# Found beside the program at run time.
add_dependencies(musdex WMATags)
# The program finds its shared libraries in its own folder, wherever that folder is.
set_target_properties(musdex PROPERTIES BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
