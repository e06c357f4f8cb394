musdex_add_test(DbrecordTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/DbrecordTest.cpp LIBS tracks)
musdex_add_test(Id3v1Test SOURCES ${CMAKE_CURRENT_LIST_DIR}/Id3v1Test.cpp LIBS tracks)
musdex_add_test(Mp3infoTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/Mp3infoTest.cpp LIBS tracks)
musdex_add_test(Mp3lengthTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/Mp3lengthTest.cpp LIBS tracks)
target_include_directories(Mp3lengthTest PRIVATE ${CMAKE_SOURCE_DIR}/tests/wmatags)

musdex_add_fuzzer(fuzz_mpeg SOURCES ${CMAKE_CURRENT_LIST_DIR}/FuzzMpeg.cpp LIBS tracks
  CORPUS ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/fuzz_mpeg)
musdex_add_fuzzer(fuzz_record SOURCES ${CMAKE_CURRENT_LIST_DIR}/FuzzRecord.cpp LIBS tracks
  CORPUS ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/fuzz_record)
