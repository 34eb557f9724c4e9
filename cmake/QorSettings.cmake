# The library's own settings: the same for every host, fixed per build.
# Their values are never printed; a configure error names only the setting.

set(_qor_host_codes 10 15 20 30 40 50 60 100 110 111 120)
foreach(code IN LISTS _qor_host_codes)
  set(QOR_SERVER_HOST_${code} "rl${code}.reports.qor-rl.net" CACHE STRING "Reporting server host for application id ${code}")
endforeach()
set(QOR_SERVER_HOST_DEFAULT "rl.reports.qor-rl.net" CACHE STRING "Reporting server host for any other application id")
set(QOR_SIGNING_TEXT "QorRL-sign/2013:7d41b9e0c25a86f3e1b04d9" CACHE STRING "Signing text shared with the reporting server (39 printable ASCII characters)")
set(QOR_STORAGE_KEY "QorRL-mid-store-key-2013" CACHE STRING "Storage key of the machine-identifier file (24 printable ASCII characters)")
set(QOR_UUID_MASK "5a3c96e10f7b28d4c2e9a1b06d4f8357" CACHE STRING "Mask XORed into generated machine UUIDs (32 hexadecimal digits)")
mark_as_advanced(QOR_SIGNING_TEXT QOR_STORAGE_KEY QOR_UUID_MASK)

function(_qor_check_printable name length)
  set(value "${${name}}")
  string(LENGTH "${value}" len)
  if(NOT len EQUAL ${length})
    message(FATAL_ERROR "${name} must be exactly ${length} characters long")
  endif()
  if(NOT value MATCHES "^[ -~]+$")
    message(FATAL_ERROR "${name} must consist of printable ASCII characters")
  endif()
endfunction()
_qor_check_printable(QOR_SIGNING_TEXT 39)
_qor_check_printable(QOR_STORAGE_KEY 24)
if(NOT QOR_UUID_MASK MATCHES "^[0-9a-fA-F]+$")
  message(FATAL_ERROR "QOR_UUID_MASK must consist of hexadecimal digits")
endif()
string(LENGTH "${QOR_UUID_MASK}" _qor_mask_len)
if(NOT _qor_mask_len EQUAL 32)
  message(FATAL_ERROR "QOR_UUID_MASK must be 32 hexadecimal digits (16 bytes)")
endif()

set(_qor_hosts "")
foreach(code IN LISTS _qor_host_codes ITEMS DEFAULT)
  set(host "${QOR_SERVER_HOST_${code}}")
  if(NOT host MATCHES "^[A-Za-z0-9.-]+$")
    message(FATAL_ERROR "QOR_SERVER_HOST_${code} must be a host name (letters, digits, '.', '-')")
  endif()
  if(host IN_LIST _qor_hosts)
    message(FATAL_ERROR "QOR_SERVER_HOST_${code} repeats another server host; the twelve hosts must differ")
  endif()
  list(APPEND _qor_hosts "${host}")
endforeach()

# The two texts become arrays of character codes, not string literals: a
# compiler diagnostic quotes the source line it is about (a trigraph such as
# "??=" in a literal draws a warning), and a line of numbers quotes nothing.
function(_qor_character_codes name)
  string(HEX "${${name}}" hex)
  string(LENGTH "${hex}" hex_length)
  set(codes "")
  math(EXPR last "${hex_length} - 2")
  foreach(i RANGE 0 ${last} 2)
    string(SUBSTRING "${hex}" ${i} 2 byte)
    string(APPEND codes "0x${byte}, ")
  endforeach()
  set(${name}_CODES "${codes}0x00" PARENT_SCOPE)
endfunction()
_qor_character_codes(QOR_SIGNING_TEXT)
_qor_character_codes(QOR_STORAGE_KEY)

set(QOR_UUID_MASK_BYTES "")
foreach(i RANGE 0 30 2)
  string(SUBSTRING "${QOR_UUID_MASK}" ${i} 2 byte)
  string(APPEND QOR_UUID_MASK_BYTES "0x${byte}, ")
endforeach()

configure_file(${CMAKE_CURRENT_LIST_DIR}/QorBuildSettings.h.in
               ${PROJECT_BINARY_DIR}/generated/QorBuildSettings.h @ONLY)

# The generated header is visible only to the components that link
# qor_settings: those that own a setting (the engine its server hosts, the
# protocol its signing text, the machine identity its storage key and mask).
add_library(qor_settings INTERFACE)
target_include_directories(qor_settings INTERFACE ${PROJECT_BINARY_DIR}/generated)
set_target_properties(qor_settings PROPERTIES QOR_FOLDER "" QOR_DEPS "" QOR_PRIVATE_DEPS "")
set_property(GLOBAL APPEND PROPERTY QOR_COMPONENTS qor_settings)
qor_generated_header(qor_settings QorBuildSettings.h)
