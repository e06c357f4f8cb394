# The program's start and close on a settings store in every state, each in a process of its own.
musdex_add_test(storestart_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/StoreStartTest.cpp LIBS app)
