# The main window's marking, removal, track, player and web commands.
target_sources(app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MainMark.cpp ${CMAKE_CURRENT_LIST_DIR}/MainTrack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Misc.h ${CMAKE_CURRENT_LIST_DIR}/Misc.cpp)
# The documentation opened by Help/Documentation lives beside the program.
configure_file("${CMAKE_CURRENT_LIST_DIR}/Rereva Ruvu.txt" "${CMAKE_BINARY_DIR}/bin/Rereva Ruvu.txt" COPYONLY)
