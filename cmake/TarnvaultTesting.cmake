# Test registration in one line: add_tarnvault_test(name SOURCES a.cpp b.cpp LIBS lib...)
# Cross builds run the test executables through CMAKE_CROSSCOMPILING_EMULATOR (Wine),
# all of them on the one virtual display of the run (fixture wine_display,
# registered in tests/CMakeLists.txt).
function(add_tarnvault_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  tarnvault_warnings(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tarnvault_gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "TARNVAULT_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures;WINEPREFIX=${PROJECT_BINARY_DIR}/wineprefix;TARNVAULT_DISPLAY_FILE=${PROJECT_BINARY_DIR}/wine-display/display"
    TIMEOUT 900)
  if(CMAKE_CROSSCOMPILING)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_display)
  endif()
endfunction()
