# qor_component(NAME SOURCES ... PLATFORM ... DEPS ... PRIVATE_DEPS ... SYSTEM_LIBS ...)
#
# One static library per component (an interface library for one without
# sources), so that a component and its tests build
# without the others; the shared library links them all. DEPS are the
# components whose headers this component's headers use (and so its users
# see too); PRIVATE_DEPS only its own sources use. The folder and the
# declared components are recorded for the include-direction check.
function(qor_component name)
  cmake_parse_arguments(C "" "" "SOURCES;PLATFORM;DEPS;PRIVATE_DEPS;SYSTEM_LIBS" ${ARGN})
  if(NOT C_SOURCES AND NOT C_PLATFORM)
    # Headers only: an interface library that passes its DEPS on.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${C_DEPS} ${C_SYSTEM_LIBS})
  else()
    add_library(${name} STATIC ${C_SOURCES})
    if(C_PLATFORM)
      qor_platform_sources(${name} ${C_PLATFORM})
    endif()
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${C_DEPS} ${C_SYSTEM_LIBS} PRIVATE ${C_PRIVATE_DEPS} qor_warnings)
  endif()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES
    QOR_FOLDER "${folder}" QOR_DEPS "${C_DEPS}" QOR_PRIVATE_DEPS "${C_PRIVATE_DEPS}")
  set_property(GLOBAL APPEND PROPERTY QOR_COMPONENTS ${name})
endfunction()

# Headers the build generates belong to the component that carries their
# folder: qor_generated_header(COMPONENT HEADER...).
function(qor_generated_header component)
  foreach(header IN LISTS ARGN)
    set_property(GLOBAL APPEND PROPERTY QOR_GENERATED_HEADERS "header|${header}|${component}")
  endforeach()
endfunction()

# A folder of sources that this build leaves out (the server in a cross
# build): the include check then skips its files, and a library file that
# includes one of its headers still fails.
function(qor_absent_folder folder)
  set_property(GLOBAL APPEND PROPERTY QOR_ABSENT_FOLDERS "absent|${folder}")
endfunction()

# Writes component-deps.txt into the build tree once every component is
# known, for tests/layering/check_includes.py:
#   component|NAME|FOLDER|DEPS|PRIVATE_DEPS   (lists comma-separated)
#   header|GENERATED_HEADER|COMPONENT
#   absent|FOLDER
function(qor_write_component_map)
  get_property(components GLOBAL PROPERTY QOR_COMPONENTS)
  get_property(headers GLOBAL PROPERTY QOR_GENERATED_HEADERS)
  get_property(absent GLOBAL PROPERTY QOR_ABSENT_FOLDERS)
  set(text "")
  foreach(name IN LISTS components)
    get_target_property(folder ${name} QOR_FOLDER)
    get_target_property(deps ${name} QOR_DEPS)
    get_target_property(private ${name} QOR_PRIVATE_DEPS)
    if(NOT deps)
      set(deps "")
    endif()
    if(NOT private)
      set(private "")
    endif()
    list(JOIN deps "," deps)
    list(JOIN private "," private)
    string(APPEND text "component|${name}|${folder}|${deps}|${private}\n")
  endforeach()
  foreach(entry IN LISTS headers absent)
    string(APPEND text "${entry}\n")
  endforeach()
  file(WRITE ${PROJECT_BINARY_DIR}/component-deps.txt.new "${text}")
  configure_file(${PROJECT_BINARY_DIR}/component-deps.txt.new ${PROJECT_BINARY_DIR}/component-deps.txt COPYONLY)
endfunction()
