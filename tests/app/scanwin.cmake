set(scanwin_src ${CMAKE_SOURCE_DIR}/src/app)

musdex_add_test(scanwin_test GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ScanwinTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ScanTest.cpp
          ${scanwin_src}/Scanwin.h ${scanwin_src}/Scanwin.cpp
  LIBS forms classlib_test_support)
# The tag binding loads libWMATags.so from the test program's folder.
if(TARGET WMATags)
  add_dependencies(scanwin_test WMATags)
endif()
