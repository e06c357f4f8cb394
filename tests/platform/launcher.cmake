musdex_add_test(platform_launcher_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProcessLauncherTest.cpp LIBS platform)
