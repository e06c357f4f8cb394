musdex_add_test(QorstrhashTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/QorstrhashTest.cpp LIBS catalogue)
musdex_add_test(DbmanagerTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/DbmanagerTest.cpp LIBS catalogue)
musdex_add_test(GroupsTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/GroupsTest.cpp LIBS catalogue)
musdex_add_fuzzer(fuzz_catalogue_load
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FuzzLoad.cpp
  LIBS catalogue
  CORPUS ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/fuzz_catalogue_load)
