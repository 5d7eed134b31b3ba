# zq_shared_library(name VERSION_SCRIPT file SOURCES ...): a deliverable library that
# exports only what its version script names.
function(zq_shared_library name)
  cmake_parse_arguments(ARG "" "VERSION_SCRIPT" "SOURCES" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${ARG_VERSION_SCRIPT})
  target_link_options(${name} PRIVATE "-Wl,--version-script=${ARG_VERSION_SCRIPT}")
  # Clang's sanitizer runtimes live in the executable: a library leaves their symbols open.
  if(NOT (ZQ_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
    target_link_options(${name} PRIVATE "-Wl,--no-undefined")
  endif()
endfunction()

# zq_window_tests(name): the program's tests open windows. Each test runs on a
# display of its own with a window manager (tools/with-display), as on a person's
# desktop: windows are placed, sized and stacked by openbox, and tests running at
# the same time neither cover each other's windows nor share a pointer, focus or
# clipboard. SCREEN WIDTHxHEIGHT: a display of that size (a laptop's) instead of
# 1920x1080. Call it before the program's tests are registered.
function(zq_window_tests name)
  cmake_parse_arguments(ARG "" "SCREEN" "" ${ARGN})
  set(emulator ${CMAKE_SOURCE_DIR}/tools/with-display)
  if(ARG_SCREEN)
    list(APPEND emulator --screen ${ARG_SCREEN})
  endif()
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${emulator}")
endfunction()

# zq_gtest(name [SERIAL] [WINDOWS] [SCREEN WIDTHxHEIGHT] SOURCES ... LIBS ...): one GoogleTest binary
# registered with CTest.
# SERIAL: its tests run alone, in a pass of their own after the rest (label "serial"):
# many live streams at once must not compete with the rest of the suite.
# WINDOWS: its tests open windows (zq_window_tests).
function(zq_gtest name)
  cmake_parse_arguments(ARG "SERIAL;WINDOWS" "SCREEN" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(ARG_WINDOWS)
    zq_window_tests(${name} SCREEN ${ARG_SCREEN})
  endif()
  if(ARG_SERIAL)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE LABELS serial)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endfunction()
include(GoogleTest)
