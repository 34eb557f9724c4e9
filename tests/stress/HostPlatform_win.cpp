#include "stress/HostPlatform.h"

#include <windows.h>

#include <tlhelp32.h>
#include <winternl.h>

namespace qor::test {

namespace {

// How many of this process's threads `counts` accepts (given each thread's
// id), from one snapshot of the system's threads; -1 when none can be taken.
template <typename Accept>
int CountOwnThreads(Accept counts) {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    const DWORD self = GetCurrentProcessId();
    int count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == self && counts(entry.th32ThreadID)) ++count;
    }
    CloseHandle(snapshot);
    return count;
}

}  // namespace

int ProcessThreadCount() {
    return CountOwnThreads([](DWORD) { return true; });
}

std::int64_t HeapBytesInUse() {
    const HANDLE heap = GetProcessHeap();
    if (!HeapLock(heap)) return -1;
    std::int64_t bytes = 0;
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heap, &entry)) {
        if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) bytes += entry.cbData;
    }
    HeapUnlock(heap);
    return bytes;
}

ModuleRange RangeOfLibrary(void* library) {
    const auto base = static_cast<const unsigned char*>(library);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    ModuleRange range;
    range.begin = reinterpret_cast<std::uintptr_t>(base);
    range.end = range.begin + nt->OptionalHeader.SizeOfImage;
    return range;
}

int ThreadsStartedIn(const ModuleRange& range) {
    return CountOwnThreads([&range](DWORD id) {
        const HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, id);
        if (thread == nullptr) return false;
        PVOID start = nullptr;
        bool inRange = false;
        if (NtQueryInformationThread(thread, ThreadQuerySetWin32StartAddress, &start, sizeof start, nullptr) >= 0) {
            const auto at = reinterpret_cast<std::uintptr_t>(start);
            inRange = at >= range.begin && at < range.end;
        }
        CloseHandle(thread);
        return inRange;
    });
}

// Every handle value that names an open handle. GetProcessHandleCount
// answers 0 under Wine; handle values are multiples of 4, and both systems
// give out the lowest free ones first.
int ProcessHandleCount() {
    constexpr std::uintptr_t kLastHandleValue = 0x10000;
    int count = 0;
    for (std::uintptr_t value = 4; value <= kLastHandleValue; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
    }
    return count;
}

// Not the read-only attribute: under Wine the library's repair of the
// file's access list writes the file's permission bits, which makes the
// file writable again. A handle that shares only reading refuses every
// writer's open, and leaves the library's reads of the file as they are.
bool SetUnwritable(const std::string& file, bool unwritable) {
    static HANDLE holder = INVALID_HANDLE_VALUE;
    if (holder != INVALID_HANDLE_VALUE) {
        CloseHandle(holder);
        holder = INVALID_HANDLE_VALUE;
    }
    if (!unwritable) return true;
    holder = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
    return holder != INVALID_HANDLE_VALUE;
}

bool DestroyEndsStalledExchange() { return true; }

bool ImageStillMapped(const ModuleRange& range) {
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(reinterpret_cast<const void*>(range.begin), &info, sizeof info) == 0) return false;
    return info.State == MEM_COMMIT && info.Type == MEM_IMAGE &&
           reinterpret_cast<std::uintptr_t>(info.AllocationBase) == range.begin;
}

bool WaitUntilImageUnmapped(const ModuleRange& range, std::uint32_t milliseconds) {
    // No event tells of the loader's unmapping; a bounded look every few
    // milliseconds.
    const ULONGLONG until = GetTickCount64() + milliseconds;
    for (;;) {
        if (!ImageStillMapped(range)) return true;
        if (GetTickCount64() >= until) return false;
        Sleep(10);
    }
}

int WaitForThreadsStartedIn(const ModuleRange& range, std::uint32_t milliseconds) {
    // No event tells of another thread's end in the system's thread list;
    // a bounded look every few milliseconds.
    const ULONGLONG until = GetTickCount64() + milliseconds;
    for (;;) {
        const int left = ThreadsStartedIn(range);
        if (left <= 0 || GetTickCount64() >= until) return left;
        Sleep(10);
    }
}

bool RunAsUser(const std::string& user) { return user.empty(); }

bool HostUserForModeChecks(std::string& user) {
    user.clear();
    return true;
}

}  // namespace qor::test
