musdex_add_test(platform_copyfile_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/CopyFileTest.cpp LIBS platform)
