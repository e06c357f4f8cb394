musdex_add_test(kitprgrss_test GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/KitPrgrssTest.cpp LIBS kit)
