# Test programs: one GoogleTest binary per subsystem. Windows binaries run
# under Wine twice, in a WoW64 prefix (win64) and in a 32-bit prefix (win32).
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

# qor_add_test(NAME SOURCES ... DEPS ... LABELS ... [WRAPPER script])
# WRAPPER: a script that runs the program (under Wine: the Wine runner and
# the program) as its arguments, e.g. to start a service beside it.
function(qor_add_test name)
  cmake_parse_arguments(T "" "WRAPPER" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_DEPS} ${QOR_GTEST_MAIN} qor_warnings)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  set(command ${name})
  if(T_WRAPPER)
    set(command ${T_WRAPPER} ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${name}>)
  endif()
  if(WIN32)
    foreach(arch IN LISTS QOR_WINE_ARCHES)
      add_test(NAME ${name}.${arch} COMMAND ${command})
      set_tests_properties(${name}.${arch} PROPERTIES
        ENVIRONMENT "QOR_WINE_ARCH=${arch};QOR_WINE_PREFIX=${PROJECT_BINARY_DIR}/wine/${arch}"
        LABELS "${T_LABELS}")
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${command})
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# Helper programs that tests start as separate processes.
function(qor_add_test_helper name)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_DEPS} qor_warnings)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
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
