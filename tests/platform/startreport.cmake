musdex_add_test(platform_startreport_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/StartReportTest.cpp LIBS platform)
