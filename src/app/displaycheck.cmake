# Whether a window can be opened, checked before the application object is made.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
target_sources(app PRIVATE ${CMAKE_CURRENT_LIST_DIR}/DisplayCheck.h ${CMAKE_CURRENT_LIST_DIR}/DisplayCheck.cpp)
target_link_libraries(app PRIVATE PkgConfig::XCB)
