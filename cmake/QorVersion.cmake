# The library's version has one home: the QORRL_VERSION_* macros of
# api/ReportLibrary.h, which hosts read. This file reads them into
# QOR_VERSION for project(), from which the SONAME, the CMake package's
# version file, the pkg-config file, the DLL's version resource and the
# packages take it.
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../api/ReportLibrary.h" _qor_version_lines
     REGEX "^#define QORRL_VERSION_(MAJOR|MINOR|PATCH) [0-9]+$")
foreach(part MAJOR MINOR PATCH)
  set(_qor_version_${part} "")
  foreach(line IN LISTS _qor_version_lines)
    if(line MATCHES "^#define QORRL_VERSION_${part} ([0-9]+)$")
      set(_qor_version_${part} "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(_qor_version_${part} STREQUAL "")
    message(FATAL_ERROR "api/ReportLibrary.h defines no QORRL_VERSION_${part}")
  endif()
endforeach()
set(QOR_VERSION "${_qor_version_MAJOR}.${_qor_version_MINOR}.${_qor_version_PATCH}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/../api/ReportLibrary.h")
