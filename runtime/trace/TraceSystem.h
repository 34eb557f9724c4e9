// The platform half of the trace: who is writing, the debugger's output, and
// the trace file, appended to one whole line at a time.
#pragma once

#include <cstdint>

#include "runtime/streams/FileStream.h"
#include "runtime/strings/WideString.h"
#include "runtime/sync/MutexHolder.h"

namespace qor {

std::uint32_t TraceProcessId() noexcept;
std::uint32_t TraceThreadId() noexcept;
// Whether the setting names the debugger's output rather than a file.
bool NamesDebuggerOutput(const WideChar* setting) noexcept;
// Sends one terminated line to the debugger.
void WriteToDebugger(const WideChar* line) noexcept;

// A file opened for appending (created when missing) that several processes
// may write at once. Each Append is one write call at the end of the file;
// where the system does not make such writes atomic between processes
// (Wine's append-only handles do not), the writers of one file also take a
// named lock derived from the file's identity, waiting only briefly for it.
class TraceFile {
public:
    ResultCode Open(const WideChar* path) noexcept;
    // False when the system refused the write or wrote only part of it.
    bool Append(const char* bytes, std::uint32_t length) noexcept;

private:
    FileStream file_;
    MutexHolder appendLock_;  // empty where appends are atomic
};

}  // namespace qor
