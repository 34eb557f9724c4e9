// Linked into every Windows test program and helper: a fault while the
// process shuts down ends it with the fault's code.
//
// At exit the loader runs each DLL's teardown (its DllMain and its static
// destructors) inside an exception handler of its own and carries on when one
// faults, so a crash in the library's teardown would leave the exit code that
// the program chose, usually 0. A vectored handler sees the fault before that
// handler does. Outside shutdown it leaves every exception alone: a fault there
// is unhandled and ends the process with its code anyway.
#include <windows.h>

namespace {

using ShutdownQuery = BOOLEAN(WINAPI*)();

ShutdownQuery shutdownInProgress = nullptr;

bool IsFault(DWORD code) {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION:
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
        case EXCEPTION_DATATYPE_MISALIGNMENT:
        case EXCEPTION_ILLEGAL_INSTRUCTION:
        case EXCEPTION_IN_PAGE_ERROR:
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
        case EXCEPTION_PRIV_INSTRUCTION:
        case EXCEPTION_STACK_OVERFLOW:
        case 0xC0000374:  // STATUS_HEAP_CORRUPTION
        case 0xC0000409:  // STATUS_STACK_BUFFER_OVERRUN
            return true;
        default:
            return false;
    }
}

// Written with WriteFile: the C runtime may already be torn down.
void WriteHex(char* out, DWORD_PTR value) {
    for (int i = 7; i >= 0; --i) {
        out[i] = "0123456789ABCDEF"[value & 0xF];
        value >>= 4;
    }
}

void Report(DWORD code, const void* address) {
    char line[] = "shutdown fault: exception 0x00000000 at 0x00000000 while the process was exiting\n";
    WriteHex(line + 28, code);
    WriteHex(line + 42, reinterpret_cast<DWORD_PTR>(address));
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, sizeof line - 1, &written, nullptr);
}

LONG CALLBACK EndOnShutdownFault(EXCEPTION_POINTERS* info) {
    const DWORD code = info->ExceptionRecord->ExceptionCode;
    if (!IsFault(code) || !shutdownInProgress()) return EXCEPTION_CONTINUE_SEARCH;
    Report(code, info->ExceptionRecord->ExceptionAddress);
    TerminateProcess(GetCurrentProcess(), code);
    return EXCEPTION_CONTINUE_SEARCH;
}

struct Install {
    Install() {
        // RtlDllShutdownInProgress: true once ExitProcess has begun unloading.
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        FARPROC query = ntdll != nullptr ? GetProcAddress(ntdll, "RtlDllShutdownInProgress") : nullptr;
        if (query == nullptr) return;
        shutdownInProgress = reinterpret_cast<ShutdownQuery>(reinterpret_cast<void*>(query));
        AddVectoredExceptionHandler(1, EndOnShutdownFault);
    }
};

const Install install;

}  // namespace
