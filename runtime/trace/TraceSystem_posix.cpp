#include "runtime/trace/TraceSystem.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace qor {

std::uint32_t TraceProcessId() noexcept { return static_cast<std::uint32_t>(getpid()); }

// The kernel's thread id, as tools such as ps and gdb show it.
std::uint32_t TraceThreadId() noexcept { return static_cast<std::uint32_t>(syscall(SYS_gettid)); }

// There is no debugger output here: "debug" is a file name like any other.
bool NamesDebuggerOutput(const WideChar*) noexcept { return false; }

void WriteToDebugger(const WideChar*) noexcept {}

// O_APPEND makes each write land whole at the end, whoever else writes.
ResultCode TraceFile::Open(const WideChar* path) noexcept {
    return OpenFileStream(nullptr, file_, path, FileDisposition::OpenForAppend, FileAccess::Write,
                          FileShare::Read | FileShare::Write | FileShare::Delete);
}

bool TraceFile::Append(const char* bytes, std::uint32_t length) noexcept {
    std::uint32_t written = 0;
    return file_.WriteAt(0, bytes, length, &written) >= 0 && written == length;
}

}  // namespace qor
