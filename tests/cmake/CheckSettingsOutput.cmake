# Run by CTest with cmake -P: configures a scratch build with settings that
# contain every trigraph, compiles the sources that include the generated
# header and fails when the configure or build output holds a setting.
set(signing_text "??=??/??(??)??!??<??>??-??'trig-sign-01")  # 39 characters
set(storage_key "??=??/??(??)??!key-store")                   # 24 characters

file(REMOVE_RECURSE "${SCRATCH_DIR}")
set(configure_args -G "${GENERATOR}" -S "${SOURCE_DIR}" -B "${SCRATCH_DIR}" -DQOR_BUILD_TESTS=OFF
                   "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}" "-DQOR_SIGNING_TEXT=${signing_text}"
                   "-DQOR_STORAGE_KEY=${storage_key}")
if(TOOLCHAIN)
  list(APPEND configure_args "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" ${configure_args}
                RESULT_VARIABLE configure_result OUTPUT_VARIABLE configure_out ERROR_VARIABLE configure_err)

set(objects
    protocol/CMakeFiles/qor_protocol.dir/QuerySignature.cpp${OBJECT_EXTENSION}
    machineid/CMakeFiles/qor_machineid.dir/MachineUuid.cpp${OBJECT_EXTENSION}
    machineid/CMakeFiles/qor_machineid.dir/StorageKey.cpp${OBJECT_EXTENSION}
    engine/CMakeFiles/qor_engine.dir/ReportEngine.cpp${OBJECT_EXTENSION})
set(build_result "not run")
set(build_out "")
set(build_err "")
if(configure_result EQUAL 0)
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${SCRATCH_DIR}" -j 4 --target ${objects}
                  RESULT_VARIABLE build_result OUTPUT_VARIABLE build_out ERROR_VARIABLE build_err)
endif()
set(output "${configure_out}${configure_err}${build_out}${build_err}")
file(REMOVE_RECURSE "${SCRATCH_DIR}")

# The verdict names no setting either: it says only which one leaked.
set(leaked "")
foreach(name signing_text storage_key)
  string(FIND "${output}" "${${name}}" at)
  if(NOT at EQUAL -1)
    list(APPEND leaked ${name})
  endif()
endforeach()
if(leaked)
  message(FATAL_ERROR "the build output quotes the setting(s): ${leaked}")
endif()
if(NOT configure_result EQUAL 0 OR NOT build_result EQUAL 0)
  message(FATAL_ERROR "the scratch build failed (configure ${configure_result}, build ${build_result})")
endif()
string(FIND "${output}" "QuerySignature.cpp" compiled)
if(compiled EQUAL -1)
  message(FATAL_ERROR "the scratch build compiled nothing")
endif()
message(STATUS "the build output holds no setting")
