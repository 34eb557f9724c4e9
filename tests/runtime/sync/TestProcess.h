// What the sync tests and their helper program share: the helper's exit
// codes, and what only the platform can do for them. The helper is started
// with ChildProcess (support/ChildProcess.h).
#pragma once

#include <cstdint>
#include <string>

#include "runtime/strings/WideString.h"

namespace qor::test {

// Exit codes of the helper program.
enum ChildExit : std::uint32_t {
    kChildExcluded = 10,  // created (existed) and found the mutex owned
    kChildAcquired = 11,  // created (existed) and took the mutex
    kChildUsage = 2,
    kChildCreateFailed = 3,
    kChildUnexpected = 4,
};

// The exit status of a process that an exception or fault left the thread
// frame with (as the system reports it for the child).
std::uint32_t EscapedExceptionExitStatus();

// A name no other test run uses.
std::string UniqueName(const char* what);

void SleepForMilliseconds(std::uint32_t milliseconds);

// In the helper: lets an escaping fault end the process without a crash
// dialog or debugger (Windows); nothing on Linux.
void PrepareChildProcess();
// In the helper: a top-level filter that writes "F" to standard output before
// asking for the handler, so that the test sees it was consulted (Windows);
// nothing on Linux.
void ReportUnhandledExceptionsOnOutput();
std::uint32_t CurrentProcessId();

inline WideString Wide(const std::string& ascii) {
    WideString out;
    for (char c : ascii) out.AppendUnit(static_cast<WideChar>(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace qor::test
