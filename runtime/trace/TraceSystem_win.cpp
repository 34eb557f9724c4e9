#include "runtime/trace/TraceSystem.h"

#include "runtime/format/Formatter.h"
#include "runtime/native/NativeEntryPoints_win.h"
#include "runtime/strings/Compare.h"

namespace qor {
namespace {

// A writer that finds the lock held this long writes anyway: the holder is
// stuck (in a debugger, say), not writing, and a recording must not wait.
constexpr std::uint32_t kAppendLockWaitMilliseconds = 50;
constexpr FILE_INFORMATION_CLASS kFileInternalInformation = static_cast<FILE_INFORMATION_CLASS>(6);

// The thread's client id (process and thread) in its environment block,
// right after the thread information block and the environment pointer.
const CLIENT_ID& CurrentClientId() noexcept {
    return *reinterpret_cast<const CLIENT_ID*>(CurrentTebBytes() + 8 * sizeof(void*));
}

// The lock of every writer of this file, named after the file's index on
// its volume, which is the same however a process spells the path.
ResultCode OpenAppendLock(std::intptr_t file, MutexHolder& lock) noexcept {
    struct {
        LARGE_INTEGER indexNumber;
    } info{};
    IO_STATUS_BLOCK io;
    const NTSTATUS status =
        NtQueryInformationFile(reinterpret_cast<HANDLE>(file), &io, &info, sizeof(info), kFileInternalInformation);
    if (status < 0) return ResultFromNtStatus(static_cast<std::uint32_t>(status));
    WideString name;
    const ResultCode r =
        FormatWide(name, u"QorRLTrace-%016I64X", static_cast<unsigned long long>(info.indexNumber.QuadPart));
    if (r < 0) return r;
    return lock.CreateNamed(name);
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

ResultCode TraceFile::Open(const WideChar* path) noexcept {
    const ResultCode r = OpenFileStream(nullptr, file_, path, FileDisposition::OpenForAppend, FileAccess::Write,
                                        FileShare::Read | FileShare::Write | FileShare::Delete);
    if (r < 0) return r;
    // Without the lock (another user's process made it, say) the lines are
    // still written, as on a system whose appends are atomic.
    OpenAppendLock(file_.NativeHandle(), appendLock_);
    return 0;
}

bool TraceFile::Append(const char* bytes, std::uint32_t length) noexcept {
    const bool locked = appendLock_.HasHandle() && appendLock_.Wait(kAppendLockWaitMilliseconds) >= 0;
    std::uint32_t written = 0;
    const bool whole = file_.WriteAt(0, bytes, length, &written) >= 0 && written == length;
    if (locked) appendLock_.Release();
    return whole;
}

}  // namespace qor
