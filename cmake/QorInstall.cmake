# Installation of the shipped library: the public header, the library (the
# DLL with its import library and .def on Windows, a versioned shared library
# with a SONAME on Linux), a CMake package configuration giving the imported
# target Qor::ReportLibrary, and a pkg-config file on Linux.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QOR_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/QorReportLibrary")
# The headers get a folder of their own; it is the package's include
# directory, so hosts still write #include <ReportLibrary.h>.
set(QOR_INSTALL_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}/qorrl")
set(QOR_INSTALL_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/qorrl")
# What a host's developer reads, installed with the library.
set(QOR_INSTALL_DOCUMENTS README.md CHANGELOG.md LICENSE docs/INTEGRATING.md)
set(QOR_INSTALL_DOTNETDIR "${CMAKE_INSTALL_DATAROOTDIR}/qorrl/dotnet")

# qor_install_library(TARGET "HEADER;..." DEF_FILE)
function(qor_install_library target headers def_file)
  target_include_directories(${target} INTERFACE $<INSTALL_INTERFACE:${QOR_INSTALL_INCLUDEDIR}>)
  set_target_properties(${target} PROPERTIES EXPORT_NAME ReportLibrary)
  if(WIN32)
    qor_stdcall_import_library(${target} "${def_file}")
  else()
    set_target_properties(${target} PROPERTIES
      VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  endif()

  install(TARGETS ${target} EXPORT QorReportLibraryTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  if(NOT WIN32 AND CMAKE_OBJCOPY AND CMAKE_BUILD_TYPE MATCHES "RelWithDebInfo|Debug")
    # The installed library carries no debug information; it goes beside it
    # into .debug/, where debuggers look for the file its debug link names.
    # The packages leave this step out (component "debug") and strip.
    install(CODE "
      set(lib \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:${target}>\")
      set(debug_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/.debug\")
      set(debug \"\${debug_dir}/$<TARGET_FILE_NAME:${target}>.debug\")
      message(STATUS \"Splitting debug information: \${debug}\")
      file(MAKE_DIRECTORY \"\${debug_dir}\")
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --only-keep-debug \"\${lib}\" \"\${debug}\" COMMAND_ERROR_IS_FATAL ANY)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --strip-debug --add-gnu-debuglink=\${debug} \"\${lib}\"
                      COMMAND_ERROR_IS_FATAL ANY)
      " COMPONENT debug)
  endif()
  install(FILES ${headers} DESTINATION ${QOR_INSTALL_INCLUDEDIR})
  list(TRANSFORM QOR_INSTALL_DOCUMENTS PREPEND "${PROJECT_SOURCE_DIR}/" OUTPUT_VARIABLE documents)
  install(FILES ${documents} DESTINATION ${QOR_INSTALL_DOCDIR})
  install(FILES "${PROJECT_SOURCE_DIR}/bindings/dotnet/ReportLibrary.cs" DESTINATION ${QOR_INSTALL_DOTNETDIR})
  if(NOT WIN32)
    # What a Debian package's documents folder must hold: the licence as
    # "copyright" and the compressed change log.
    install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION ${QOR_INSTALL_DOCDIR} RENAME copyright)
    set(changelog "${PROJECT_BINARY_DIR}/package/changelog.gz")
    add_custom_command(OUTPUT "${changelog}"
      COMMAND gzip -9 -n -c "${PROJECT_SOURCE_DIR}/CHANGELOG.md" > "${changelog}"
      DEPENDS "${PROJECT_SOURCE_DIR}/CHANGELOG.md")
    add_custom_target(qor_changelog ALL DEPENDS "${changelog}")
    install(FILES "${changelog}" DESTINATION ${QOR_INSTALL_DOCDIR})
  endif()
  if(WIN32)
    install(FILES "${def_file}" DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endif()

  install(EXPORT QorReportLibraryTargets NAMESPACE Qor:: DESTINATION ${QOR_INSTALL_CMAKEDIR})
  configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/QorReportLibraryConfig.cmake.in"
    "${PROJECT_BINARY_DIR}/package/QorReportLibraryConfig.cmake"
    INSTALL_DESTINATION ${QOR_INSTALL_CMAKEDIR})
  write_basic_package_version_file("${PROJECT_BINARY_DIR}/package/QorReportLibraryConfigVersion.cmake"
    COMPATIBILITY SameMajorVersion)
  install(FILES "${PROJECT_BINARY_DIR}/package/QorReportLibraryConfig.cmake"
                "${PROJECT_BINARY_DIR}/package/QorReportLibraryConfigVersion.cmake"
          DESTINATION ${QOR_INSTALL_CMAKEDIR})

  if(NOT WIN32)
    # The prefix is found from the file's own place, so that an installed
    # tree can be moved and `cmake --install --prefix` needs no reconfigure.
    file(RELATIVE_PATH QOR_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
    string(REGEX REPLACE "/$" "" QOR_PC_TO_PREFIX "${QOR_PC_TO_PREFIX}")
    configure_file("${PROJECT_SOURCE_DIR}/cmake/QorReportLibrary.pc.in"
                   "${PROJECT_BINARY_DIR}/package/QorReportLibrary.pc" @ONLY)
    install(FILES "${PROJECT_BINARY_DIR}/package/QorReportLibrary.pc"
            DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  endif()
endfunction()

# The DLL exports undecorated names, but a caller compiled against the header
# refers to the decorated __stdcall names (_QorRLDestroy@0). The linker's own
# import library would offer the undecorated ones, so the import library is
# made with dlltool from the decorated names, killing the decoration in the
# names it looks up in the DLL.
function(qor_stdcall_import_library target def_file)
  find_program(QOR_DLLTOOL NAMES ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32-dlltool i686-w64-mingw32-dlltool REQUIRED)
  file(STRINGS "${def_file}" lines)
  set(decorated "LIBRARY $<TARGET_FILE_NAME:${target}>\nEXPORTS\n")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*([A-Za-z0-9_]+)[ \t]*=[ \t]*([A-Za-z0-9_]+@[0-9]+)")
      string(APPEND decorated "    ${CMAKE_MATCH_2}\n")
    endif()
  endforeach()
  set(import_def "${PROJECT_BINARY_DIR}/package/${target}.imports.def")
  file(GENERATE OUTPUT "${import_def}" CONTENT "${decorated}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${def_file}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${QOR_DLLTOOL} --kill-at --input-def "${import_def}"
            --dllname $<TARGET_FILE_NAME:${target}> --output-lib $<TARGET_LINKER_FILE:${target}>
    VERBATIM)
endfunction()
