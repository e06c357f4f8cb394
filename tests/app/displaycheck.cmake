musdex_add_test(displaycheck_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/DisplayCheckTest.cpp LIBS app)
# The program itself is started without a display.
add_dependencies(displaycheck_test musdex)
