# Tests of the update check, its window and the library's exports.
musdex_add_test(UicallTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/UicallTest.cpp LIBS platform GUI)
musdex_add_test(DescriptionTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/DescriptionTest.cpp LIBS qorupdate_static)
musdex_add_test(UpdatewinTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/UpdatewinTest.cpp
                LIBS qorupdate_static GUI)
if(TARGET updater_test_support)
  musdex_add_test(WorkerTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/WorkerTest.cpp
                  LIBS qorupdate_static updater_test_support GUI)
  musdex_add_test(FlowTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/FlowTest.cpp
                  LIBS qorupdate_static updater_test_support GUI)
  # Loads the real shared library by name, as the program will.
  musdex_add_test(ExportsTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/ExportsTest.cpp
                  LIBS updater_test_support platform ${CMAKE_DL_LIBS} GUI)
  add_dependencies(ExportsTest QorUpdate)
endif()
musdex_add_fuzzer(fuzz_update_description SOURCES ${CMAKE_CURRENT_LIST_DIR}/FuzzDescription.cpp
                  LIBS qorupdate_static CORPUS ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/fuzz_update_description)
