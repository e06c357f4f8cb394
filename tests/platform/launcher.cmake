musdex_add_test(platform_launcher_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProcessLauncherTest.cpp LIBS platform)
musdex_add_fuzzer(fuzz_command_line SOURCES ${CMAKE_CURRENT_LIST_DIR}/FuzzCommandLine.cpp LIBS platform
  CORPUS ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/fuzz_command_line)
