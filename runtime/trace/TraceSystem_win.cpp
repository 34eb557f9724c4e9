#include "runtime/trace/TraceSystem.h"

#include "runtime/native/NativeEntryPoints_win.h"
#include "runtime/strings/Compare.h"

namespace qor {
namespace {

// The thread's client id (process and thread) in its environment block,
// right after the thread information block and the environment pointer.
const CLIENT_ID& CurrentClientId() noexcept {
    const auto* teb = reinterpret_cast<const unsigned char*>(NtCurrentTeb());
    return *reinterpret_cast<const CLIENT_ID*>(teb + 8 * sizeof(void*));
}

}  // namespace

std::uint32_t TraceProcessId() noexcept {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(CurrentClientId().UniqueProcess));
}

std::uint32_t TraceThreadId() noexcept {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(CurrentClientId().UniqueThread));
}

bool NamesDebuggerOutput(const WideChar* setting) noexcept {
    return CompareNoCase(setting, kToTerminator, u"debug", kToTerminator) == 0;
}

void WriteToDebugger(const WideChar* line) noexcept {
    const auto output = Kernel32Entries().OutputDebugStringW;
    if (output != nullptr) output(reinterpret_cast<LPCWSTR>(line));
}

}  // namespace qor
