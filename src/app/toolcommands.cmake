# The commands that open the main window's dialogs and the tool windows, and the host the tool windows see.
target_sources(app PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Toolcommands.h ${CMAKE_CURRENT_LIST_DIR}/Toolcommands.cpp)
