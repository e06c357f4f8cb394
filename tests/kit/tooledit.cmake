musdex_add_test(tooledit_test GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/ToolEditTest.cpp LIBS kit)
