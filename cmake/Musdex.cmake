# musdex_add_test(NAME SOURCES... LIBS... [GUI])
# One GoogleTest program per unit. CTest runs each test case in its own process; every case also
# gets a fresh HOME, XDG folders and registry hive of its own, so that a program run whole passes
# the same (tests/common/TestEnv.cpp, tests/run-binaries-whole.sh). A GTEST_SKIP counts as skipped.
function(musdex_add_test name)
  cmake_parse_arguments(T "GUI" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_GUI)
    target_link_libraries(${name} PRIVATE musdex_test_main_gui ${T_LIBS})
  else()
    target_link_libraries(${name} PRIVATE musdex_test_main ${T_LIBS})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;MUSDEX_SOURCE_DIR=${CMAKE_SOURCE_DIR};MUSDEX_BIN_DIR=${CMAKE_BINARY_DIR}/bin"
               TIMEOUT 300
               SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  # The list of test programs that tests/run-binaries-whole.sh runs, written once all are known.
  set_property(GLOBAL APPEND PROPERTY MUSDEX_TEST_PROGRAMS "$<TARGET_FILE:${name}>")
  get_property(deferred GLOBAL PROPERTY MUSDEX_TEST_PROGRAMS_DEFERRED)
  if(NOT deferred)
    set_property(GLOBAL PROPERTY MUSDEX_TEST_PROGRAMS_DEFERRED ON)
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL musdex_write_test_programs)
  endif()
endfunction()

function(musdex_write_test_programs)
  get_property(programs GLOBAL PROPERTY MUSDEX_TEST_PROGRAMS)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/test-programs.txt CONTENT "$<JOIN:${programs},\n>\n")
endfunction()

# musdex_add_fuzzer(NAME SOURCES... LIBS... CORPUS dir)
# With MUSDEX_FUZZ the target is a libFuzzer program; otherwise a plain program that replays the
# corpus, which CTest runs as a regression test.
function(musdex_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/fuzz)
  # `fuzzers` builds every fuzz target.
  if(NOT TARGET fuzzers)
    add_custom_target(fuzzers)
  endif()
  add_dependencies(fuzzers ${name})
  if(MUSDEX_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/fuzz/ReplayMain.cpp)
    if(MUSDEX_TESTS)
      add_test(NAME ${name}.corpus COMMAND ${name} ${F_CORPUS})
      set_tests_properties(${name}.corpus PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;MUSDEX_REGISTRY=${CMAKE_BINARY_DIR}/fuzz-registry.sqlite"
        TIMEOUT 600)
    endif()
  endif()
endfunction()

# musdex_unit_library(NAME DEPS...)
# A folder's library; its units join it through the *.cmake fragment each keeps beside its sources.
macro(musdex_unit_library name)
  add_library(${name} STATIC)
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARGN})
  file(GLOB fragments CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  foreach(fragment ${fragments})
    include(${fragment})
  endforeach()
  # moc's rerun watches only the files its last run read, so a unit that joins through a new
  # fragment would keep a stale moc list and fail to link: when the fragments change, drop the
  # stamp that tells the build moc is up to date.
  set(fragment_text "${fragments}")
  foreach(fragment ${fragments})
    file(READ ${fragment} text)
    string(APPEND fragment_text "${text}")
  endforeach()
  string(SHA1 fragment_hash "${fragment_text}")
  set(hash_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_fragments.sha1)
  set(old_hash "")
  if(EXISTS ${hash_file})
    file(READ ${hash_file} old_hash)
  endif()
  if(NOT old_hash STREQUAL fragment_hash)
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/timestamp)
    file(WRITE ${hash_file} "${fragment_hash}")
  endif()
  get_target_property(unit_sources ${name} SOURCES)
  if(NOT unit_sources)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/empty.cpp "")
    target_sources(${name} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/empty.cpp)
  endif()
endmacro()
