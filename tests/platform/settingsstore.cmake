# The settings store and every read of the program's settings on it.
musdex_add_fuzzer(fuzz_settings_store SOURCES ${CMAKE_CURRENT_LIST_DIR}/FuzzSettingsStore.cpp
  LIBS app qorupdate_static CORPUS ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/fuzz_settings_store)
