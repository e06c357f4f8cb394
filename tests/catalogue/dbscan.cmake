musdex_add_test(DbscanTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/DbscanTest.cpp LIBS catalogue)
# The scan loads libWMATags.so from the test program's folder.
add_dependencies(DbscanTest WMATags)
