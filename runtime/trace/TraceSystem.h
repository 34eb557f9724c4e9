// The platform half of the trace: who is writing, and the debugger's output.
#pragma once

#include <cstdint>

#include "runtime/strings/WideString.h"

namespace qor {

std::uint32_t TraceProcessId() noexcept;
std::uint32_t TraceThreadId() noexcept;
// Whether the setting names the debugger's output rather than a file.
bool NamesDebuggerOutput(const WideChar* setting) noexcept;
// Sends one terminated line to the debugger.
void WriteToDebugger(const WideChar* line) noexcept;

}  // namespace qor
