# Chooses the platform half of a component: NAME_win.cpp or NAME_posix.cpp
# beside the portable header. Portable code never tests the platform itself.
if(WIN32)
  set(QOR_PLATFORM_SUFFIX win)
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 UNICODE _UNICODE)
else()
  set(QOR_PLATFORM_SUFFIX posix)
endif()

function(qor_platform_sources target)
  foreach(name IN LISTS ARGN)
    target_sources(${target} PRIVATE ${name}_${QOR_PLATFORM_SUFFIX}.cpp)
  endforeach()
endfunction()
