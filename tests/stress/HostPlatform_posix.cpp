#include "stress/HostPlatform.h"

#include <dirent.h>
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator keeps its own count (its interface header is
// not installed with every compiler).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>

namespace qor::test {
namespace {

int EntriesOf(const char* folder) {
    DIR* dir = opendir(folder);
    if (dir == nullptr) return -1;
    int count = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
    return count;
}

std::string FolderOf(const std::string& file) {
    const std::size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string(".") : file.substr(0, slash);
}

}  // namespace

int ProcessThreadCount() { return EntriesOf("/proc/self/task"); }

// The descriptor that reads the folder is one of them.
int ProcessHandleCount() { return EntriesOf("/proc/self/fd") - 1; }

std::int64_t HeapBytesInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
#else
    // The C library's own figures also move with its per-thread arenas;
    // the ASan build and LeakSanitizer measure the native library.
    return -1;
#endif
}

ModuleRange RangeOfLibrary(void*) { return ModuleRange(); }

int ThreadsStartedIn(const ModuleRange&) { return -1; }

bool SetUnwritable(const std::string& file, bool unwritable) {
    const mode_t fileMode = unwritable ? 0444 : 0666;
    const mode_t folderMode = unwritable ? 0555 : 0777;
    return chmod(file.c_str(), fileMode) == 0 && chmod(FolderOf(file).c_str(), folderMode) == 0;
}

bool DestroyEndsStalledExchange() { return true; }

bool ImageStillMapped(const ModuleRange&) { return false; }

bool WaitUntilImageUnmapped(const ModuleRange&, std::uint32_t) { return true; }

int WaitForThreadsStartedIn(const ModuleRange&, std::uint32_t) { return -1; }

bool RunAsUser(const std::string& user) {
    if (user.empty()) return true;
    const passwd* entry = getpwnam(user.c_str());
    if (entry == nullptr) return false;
    return setgroups(0, nullptr) == 0 && setgid(entry->pw_gid) == 0 && setuid(entry->pw_uid) == 0 &&
           geteuid() == entry->pw_uid;
}

bool HostUserForModeChecks(std::string& user) {
    user.clear();
    // An ordinary user's own read-only file already refuses its writes.
    if (geteuid() != 0) return true;
    const char* name = std::getenv("QOR_TEST_USER");
    user = name != nullptr && *name != '\0' ? name : "qor-test";
    return getpwnam(user.c_str()) != nullptr;
}

}  // namespace qor::test
