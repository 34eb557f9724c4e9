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

// Runs on the faulting thread: the system's own write, no runtime library.
LONG WINAPI WriteMarkerAndAskForTheHandler(EXCEPTION_POINTERS*) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "F", 1, &written, nullptr);
    return EXCEPTION_EXECUTE_HANDLER;
}

void ReportUnhandledExceptionsOnOutput() { SetUnhandledExceptionFilter(WriteMarkerAndAskForTheHandler); }

std::uint32_t CurrentProcessId() { return GetCurrentProcessId(); }

}  // namespace qor::test
