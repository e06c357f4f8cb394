musdex_add_test(Id3libimageTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/Id3libimageTest.cpp LIBS tracks)
