# Test programs: one GoogleTest binary per subsystem. Windows binaries run
# under Wine twice, in a WoW64 prefix (win64) and in a 32-bit prefix (win32).
# Every run goes through scripts/run-gtest.sh, which fails a program that
# ended abnormally or before its closing summary.
if(NOT QOR_BUILD_TESTS)
  return()
endif()

if(WIN32)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set(QOR_GTEST_MAIN gtest_main gmock)
else()
  find_package(GTest REQUIRED)
  set(QOR_GTEST_MAIN GTest::gtest_main GTest::gmock)
endif()

set(QOR_WINE_ARCHES win64 win32)
set(QOR_GTEST_RUNNER ${PROJECT_SOURCE_DIR}/scripts/run-gtest.sh)

# Windows: what every test program and helper carries for its exit. The
# loader runs a DLL's teardown at process exit inside its own exception
# handler, so a fault there would leave the exit code 0: a guard ends the
# process with the fault's code instead. And the exit waits until the
# threads the program started (GoogleTest's watcher threads among them) are
# past their start-up, which Wine cannot always end cleanly.
function(qor_add_test_process_support target)
  if(WIN32)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/ShutdownFaultGuard_win.cpp
                                     ${PROJECT_SOURCE_DIR}/tests/support/StartingThreadsAtExit_win.cpp)
  endif()
endfunction()

# qor_add_test_run(TEST_NAME TARGET [ARGS ...] [WRAPPER script] [LABELS ...] [WILL_FAIL])
# Registers a run of the GoogleTest program TARGET with the given arguments:
# TEST_NAME natively, TEST_NAME.win64 and TEST_NAME.win32 under Wine.
# WRAPPER: a script that runs the program (under Wine: the Wine runner and
# the program) as its arguments, e.g. to start a service beside it.
# WILL_FAIL: the run is expected to fail (tests of the test runner itself).
function(qor_add_test_run test target)
  cmake_parse_arguments(T "WILL_FAIL" "WRAPPER" "ARGS;LABELS" ${ARGN})
  set(command ${QOR_GTEST_RUNNER} ${T_WRAPPER} ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${target}> ${T_ARGS})
  if(WIN32)
    foreach(arch IN LISTS QOR_WINE_ARCHES)
      add_test(NAME ${test}.${arch} COMMAND ${command})
      set_tests_properties(${test}.${arch} PROPERTIES
        ENVIRONMENT "QOR_WINE_ARCH=${arch};QOR_WINE_PREFIX=${PROJECT_BINARY_DIR}/wine/${arch}"
        LABELS "${T_LABELS}" WILL_FAIL ${T_WILL_FAIL})
    endforeach()
  else()
    add_test(NAME ${test} COMMAND ${command})
    set_tests_properties(${test} PROPERTIES LABELS "${T_LABELS}" WILL_FAIL ${T_WILL_FAIL})
  endif()
endfunction()

# qor_add_test(NAME SOURCES ... DEPS ... LABELS ... [WRAPPER script])
function(qor_add_test name)
  cmake_parse_arguments(T "" "WRAPPER" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_DEPS} ${QOR_GTEST_MAIN} qor_warnings)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  qor_add_test_process_support(${name})
  set(wrapper)
  if(T_WRAPPER)
    set(wrapper WRAPPER ${T_WRAPPER})
  endif()
  qor_add_test_run(${name} ${name} ${wrapper} LABELS ${T_LABELS})
endfunction()

# Helper programs that tests start as separate processes.
function(qor_add_test_helper name)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_DEPS} qor_warnings)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  qor_add_test_process_support(${name})
endfunction()

# A test that runs a program of the build with arguments, natively or under
# Wine in each prefix: qor_add_program_test(NAME TARGET target ARGS ... LABELS ...).
function(qor_add_program_test name)
  cmake_parse_arguments(T "" "TARGET" "ARGS;LABELS" ${ARGN})
  if(WIN32)
    foreach(arch IN LISTS QOR_WINE_ARCHES)
      add_test(NAME ${name}.${arch} COMMAND ${T_TARGET} ${T_ARGS})
      set_tests_properties(${name}.${arch} PROPERTIES
        ENVIRONMENT "QOR_WINE_ARCH=${arch};QOR_WINE_PREFIX=${PROJECT_BINARY_DIR}/wine/${arch}"
        LABELS "${T_LABELS}")
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${T_TARGET} ${T_ARGS})
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
