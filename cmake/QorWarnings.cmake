# The compiler warnings of the project's own code, in one interface target
# that every component, test, helper, fuzzer, benchmark and sample links
# privately. Third-party code (Expat) does not link it. With
# QOR_WARNINGS_AS_ERRORS (set by the presets that build the tests) a warning
# fails the build.
option(QOR_WARNINGS_AS_ERRORS "Treat the project's compiler warnings as errors" OFF)

add_library(qor_warnings INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(qor_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter
    $<$<BOOL:${QOR_WARNINGS_AS_ERRORS}>:-Werror>)
endif()
