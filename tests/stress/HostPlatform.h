// What the reliability programs ask of the system beyond the library: the
// process's own threads and handles, a file made read-only, a host process
// that runs as an ordinary user.
#pragma once

#include <cstdint>
#include <string>

namespace qor::test {

// Threads of this process.
int ProcessThreadCount();
// Open handles (on Windows every valid handle value) or file descriptors.
int ProcessHandleCount();
// Bytes in use on the heap the library allocates from: the sanitizer's
// count in the ASan build, on Windows the process heap; -1 in the plain
// native build.
std::int64_t HeapBytesInUse();

// The address range of a loaded library's image.
struct ModuleRange {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
};
ModuleRange RangeOfLibrary(void* library);
// Threads of this process whose start routine lies in `range`: on Windows
// from each thread's start address; natively -1, since the system does not
// tell, and the tests compare the whole process's threads instead.
int ThreadsStartedIn(const ModuleRange& range);

// Whether the image of `range` is still mapped: a library stays loaded
// after the host's unload while a thread of its own holds a reference to it.
// Natively always false (the system does not tell; dlclose leaves it mapped).
bool ImageStillMapped(const ModuleRange& range);
// Waits up to `milliseconds` until it is not; false when it still is.
bool WaitUntilImageUnmapped(const ModuleRange& range, std::uint32_t milliseconds);
// Waits up to `milliseconds` until no thread started in `range` is left;
// the count left then (-1 where the system does not tell).
int WaitForThreadsStartedIn(const ModuleRange& range, std::uint32_t milliseconds);

// Unwritable for every other opener, or writable again: natively the write
// bits of the file and of its folder go; on Windows this process holds the
// file open sharing only reading.
bool SetUnwritable(const std::string& file, bool unwritable);

// Whether QorRLDestroy ends an exchange that waits for an answer that never
// comes: both clients do (WinINet's caller leaves the request to its own
// thread, which pins the module until it ends).
bool DestroyEndsStalledExchange();
// Natively, with `user` not empty: gives up root for that user before the
// library is loaded. False when that fails; on Windows it does nothing.
bool RunAsUser(const std::string& user);
// The user a host that must meet a file mode check runs as: natively root
// passes every such check by right, so the host runs as the test user that
// scripts/setup.sh creates, on files of root's; an ordinary user and
// Windows need no one (empty). False when root finds no such user.
bool HostUserForModeChecks(std::string& user);

}  // namespace qor::test
