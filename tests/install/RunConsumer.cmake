# Installs the built library into a scratch prefix, then configures, builds
# and runs the consumer project against that prefix alone.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DCONSUMER_DIR=... -DGENERATOR=...
#         [-DTOOLCHAIN=...] [-DEMULATOR=...] [-DSANITIZE=...] -P RunConsumer.cmake
foreach(var BUILD_DIR WORK_DIR CONSUMER_DIR GENERATOR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed (${result}): ${command}")
  endif()
endfunction()

set(prefix "${WORK_DIR}/prefix")
file(REMOVE_RECURSE "${WORK_DIR}")

run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")
if(NOT TOOLCHAIN)
  # The debug information is split off into lib/.debug on install.
  file(GLOB debug_files "${prefix}/lib/.debug/libReportLibrary.so.*.debug")
  if(NOT debug_files)
    message(FATAL_ERROR "no split debug information in ${prefix}/lib/.debug")
  endif()
endif()

# Configures, builds and runs the consumer in its own build directory.
function(build_and_run consumer_build)
  set(configure ${CMAKE_COMMAND} -S "${CONSUMER_DIR}" -B "${consumer_build}" -G "${GENERATOR}"
      "-DCMAKE_PREFIX_PATH=${prefix}" ${ARGN})
  if(SANITIZE)
    list(APPEND configure "-DCMAKE_C_FLAGS=-fsanitize=${SANITIZE}" "-DCMAKE_CXX_FLAGS=-fsanitize=${SANITIZE}"
         "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=${SANITIZE}")
  endif()
  if(TOOLCHAIN)
    list(APPEND configure "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}")
  endif()
  run(${configure})
  run(${CMAKE_COMMAND} --build "${consumer_build}")

  # The program must find the library in the prefix, not in the build tree.
  if(TOOLCHAIN)
    set(program "${consumer_build}/consumer.exe")
  else()
    set(program "${consumer_build}/consumer")
    execute_process(COMMAND ldd "${program}" OUTPUT_VARIABLE linked)
    string(FIND "${linked}" "${prefix}/" in_prefix)
    if(in_prefix EQUAL -1)
      message(FATAL_ERROR "consumer does not load the installed library:\n${linked}")
    endif()
  endif()
  run(${EMULATOR} "${program}")
endfunction()

build_and_run("${WORK_DIR}/cmake-package")
if(NOT TOOLCHAIN)
  # The same consumer through the pkg-config file, searched in the prefix alone.
  set(ENV{PKG_CONFIG_LIBDIR} "${prefix}/lib/pkgconfig")
  build_and_run("${WORK_DIR}/pkg-config" -DUSE_PKG_CONFIG=ON)
endif()
