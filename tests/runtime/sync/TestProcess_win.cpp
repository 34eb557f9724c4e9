#include "runtime/sync/TestProcess.h"

#include <windows.h>

namespace qor::test {

std::uint32_t EscapedExceptionExitStatus() { return 0xFFFFFFFFu; }

// The process's top-level filter, which the system's unhandled-exception
// filter consults first, asks for the handler: no debugger is started, and
// the thread's frame ends the process.
LONG WINAPI AskForTheHandler(EXCEPTION_POINTERS*) { return EXCEPTION_EXECUTE_HANDLER; }

void PrepareChildProcess() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(AskForTheHandler);
}

std::uint32_t CurrentProcessId() { return GetCurrentProcessId(); }

}  // namespace qor::test
