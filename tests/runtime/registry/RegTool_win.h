// The system's reg tool, run as a child process in the same prefix.
#pragma once

#include <windows.h>

#include <string>

namespace qor::test {

// Runs reg.exe with `arguments`, its output and errors into `output`; false
// when it cannot start or does not end within ten seconds.
bool RunReg(const std::string& arguments, std::string& output, DWORD& exitCode);

}  // namespace qor::test
