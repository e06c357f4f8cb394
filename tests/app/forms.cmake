set(forms_src ${CMAKE_SOURCE_DIR}/src/app)

musdex_add_test(qortform_test GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/QorTFormTest.cpp ${forms_src}/QorTForm.h ${forms_src}/QorTForm.cpp
          ${forms_src}/QorLocale.cpp
  LIBS classlib classlib_test_support)

musdex_add_test(scanwin_test GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ScanwinTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ScanTest.cpp
          ${forms_src}/QorTForm.h ${forms_src}/QorTForm.cpp ${forms_src}/Scanwin.h ${forms_src}/Scanwin.cpp
          ${forms_src}/QorLocale.cpp
  LIBS classlib catalogue classlib_test_support)
# The tag binding loads libWMATags.so from the test program's folder.
if(TARGET WMATags)
  add_dependencies(scanwin_test WMATags)
endif()
