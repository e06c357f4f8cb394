# Scripted prompts, dialogs and modal runs for the window tests of every folder.
add_library(classlib_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/ScriptedUi.cpp)
target_include_directories(classlib_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common)
target_link_libraries(classlib_test_support PUBLIC classlib GTest::gtest musdex_test_support)

musdex_add_test(classlib_test GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/NumTextTest.cpp ${CMAKE_CURRENT_LIST_DIR}/FormsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DialogsTest.cpp ${CMAKE_CURRENT_LIST_DIR}/GraphicsTest.cpp
  LIBS classlib classlib_test_support Qt6::PrintSupport)
