musdex_add_test(mainwin_test GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/MainWinTest.cpp LIBS app classlib_test_support)
# Tags of dropped files are read through libWMATags.so in the test program's folder.
add_dependencies(mainwin_test WMATags)

# The end-to-end test drives the built program under an X server of its own.
pkg_check_modules(XTEST IMPORTED_TARGET x11 xtst)
if(XTEST_FOUND)
  add_executable(drag_helper ${CMAKE_CURRENT_LIST_DIR}/DragHelper.cpp)
  target_link_libraries(drag_helper PRIVATE Qt6::Widgets PkgConfig::XTEST)
  musdex_add_test(mainwin_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/EndToEndTest.cpp
                  LIBS catalogue QorUpdate updater_test_support classlib)
  add_dependencies(mainwin_e2e_test musdex drag_helper WMATags)
endif()
