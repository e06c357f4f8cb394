# The update check, its window and the library's four exports. The objects are built once, with
# hidden visibility, and go both into libQorUpdate.so and into a static library for the tests.
add_library(qorupdate_objects OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/Updateinfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Updater.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Updatewin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Qorupdate.cpp)
set_target_properties(qorupdate_objects PROPERTIES
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_compile_definitions(qorupdate_objects PUBLIC QORUPDATE_BUILDING)
target_include_directories(qorupdate_objects PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(qorupdate_objects PUBLIC updater_core platform Qt6::Widgets)

add_library(qorupdate_static STATIC)
target_link_libraries(qorupdate_static PUBLIC qorupdate_objects)

add_library(QorUpdate SHARED)
target_link_libraries(QorUpdate PRIVATE qorupdate_objects)
# Only the four exports leave the library, also none of the static libraries' symbols (updater_core,
# qorsupport). The platform library is shared and stays outside: the program and this library must
# see one prompter, one registry and one set of seams.
target_link_options(QorUpdate PRIVATE
  -Wl,--exclude-libs,ALL
  -Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/Qorupdate.map)
set_target_properties(QorUpdate PROPERTIES
  LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/Qorupdate.map
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
