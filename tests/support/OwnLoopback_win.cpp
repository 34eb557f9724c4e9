#include "support/OwnLoopback.h"

#include <windows.h>

namespace qor::test::net::platform {

// Process ids are multiples of four.
std::uint32_t ProcessNumber() { return static_cast<std::uint32_t>(GetCurrentProcessId() / 4); }

// The process's environment block, which CreateProcess hands on.
void SetInherited(const char* name, const std::string& value) { (void)SetEnvironmentVariableA(name, value.c_str()); }

}  // namespace qor::test::net::platform
