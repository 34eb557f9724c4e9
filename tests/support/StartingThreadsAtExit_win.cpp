// Linked into every Windows test program and helper: the process does not
// exit while a thread that the program started is still starting up.
//
// GoogleTest starts a watcher thread for each thread that first uses one of
// its thread-local values (SCOPED_TRACE, SUCCEED, a skip or a failure), so a
// short program may reach its exit while that watcher has not run yet. Wine
// 8.0 then sometimes crashes the whole process with SIGSEGV while it ends the
// half-started thread, after every test passed. At exit this waits, for at
// most a few seconds, until each thread whose start routine lies in this
// program has run its thread-attach callbacks, which a thread does once its
// start-up is over. Threads of the system's own libraries are not waited for.
#include <windows.h>

#include <tlhelp32.h>

#include <cstdint>
#include <cstdlib>

namespace {

constexpr DWORD kLongestWaitMilliseconds = 5000;
constexpr DWORD kRecheckMilliseconds = 50;
constexpr int kSlots = 4096;

// The threads that have finished starting, by id (0: a free slot).
SRWLOCK attachedLock = SRWLOCK_INIT;
DWORD attached[kSlots];
HANDLE attachEvent = nullptr;

void NoteAttached(DWORD id) {
    AcquireSRWLockExclusive(&attachedLock);
    for (DWORD& slot : attached) {
        if (slot == 0) {
            slot = id;
            break;
        }
    }
    ReleaseSRWLockExclusive(&attachedLock);
    if (attachEvent != nullptr) SetEvent(attachEvent);
}

void NoteDetached(DWORD id) {
    AcquireSRWLockExclusive(&attachedLock);
    for (DWORD& slot : attached) {
        if (slot == id) slot = 0;
    }
    ReleaseSRWLockExclusive(&attachedLock);
}

bool HasAttached(DWORD id) {
    AcquireSRWLockShared(&attachedLock);
    bool found = false;
    for (const DWORD slot : attached) found = found || slot == id;
    ReleaseSRWLockShared(&attachedLock);
    return found;
}

void NTAPI OnThreadEvent(PVOID, DWORD reason, PVOID) {
    if (reason == DLL_THREAD_ATTACH) NoteAttached(GetCurrentThreadId());
    if (reason == DLL_THREAD_DETACH) NoteDetached(GetCurrentThreadId());
}

// Run by the loader for every thread of the process as it starts and ends
// (a TLS callback, beside the C runtime's own in the .CRT$XL* sections).
__attribute__((section(".CRT$XLQ"), used)) PIMAGE_TLS_CALLBACK startingThreadsCallback = OnThreadEvent;

// ThreadQuerySetWin32StartAddress of NtQueryInformationThread.
constexpr ULONG kThreadStartAddress = 9;
using QueryThread = LONG(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);

struct ProgramImage {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
};

ProgramImage OwnImage() {
    const auto base = reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + static_cast<std::uintptr_t>(dos->e_lfanew));
    return {base, base + nt->OptionalHeader.SizeOfImage};
}

// A thread of this program's own that has not finished starting.
bool IsStarting(const THREADENTRY32& entry, QueryThread query, const ProgramImage& image) {
    if (entry.th32OwnerProcessID != GetCurrentProcessId() || entry.th32ThreadID == GetCurrentThreadId()) {
        return false;
    }
    if (HasAttached(entry.th32ThreadID)) return false;
    HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION | SYNCHRONIZE, FALSE, entry.th32ThreadID);
    if (thread == nullptr) return false;  // ended meanwhile
    void* start = nullptr;
    const bool known = query(thread, kThreadStartAddress, &start, sizeof start, nullptr) >= 0;
    // A thread past its detach callbacks is ending, not starting.
    const bool ended = WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
    CloseHandle(thread);
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    return known && !ended && address >= image.begin && address < image.end;
}

bool AnyThreadStarting(QueryThread query, const ProgramImage& image) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    bool starting = false;
    for (BOOL more = Thread32First(snapshot, &entry); more && !starting; more = Thread32Next(snapshot, &entry)) {
        starting = IsStarting(entry, query, image);
        entry.dwSize = sizeof entry;
    }
    CloseHandle(snapshot);
    return starting;
}

void WaitForStartingThreads() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    FARPROC found = ntdll != nullptr ? GetProcAddress(ntdll, "NtQueryInformationThread") : nullptr;
    if (found == nullptr || attachEvent == nullptr) return;
    const auto query = reinterpret_cast<QueryThread>(reinterpret_cast<void*>(found));
    const ProgramImage image = OwnImage();
    const ULONGLONG deadline = GetTickCount64() + kLongestWaitMilliseconds;
    while (AnyThreadStarting(query, image) && GetTickCount64() < deadline) {
        WaitForSingleObject(attachEvent, kRecheckMilliseconds);
    }
}

struct Install {
    Install() {
        attachEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        // Runs when main returns or exit is called, before the process ends
        // its other threads.
        std::atexit(WaitForStartingThreads);
    }
};

const Install install;

}  // namespace
