musdex_add_test(secretpanel_test GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/SecretPanelTest.cpp LIBS kit)
