#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "LockBlocker.h"
#include "runtime/sync/NamedMutex_posix.h"

namespace qor::test {
namespace {

// The folder that holds the named locks' files.
constexpr char kLockDirectory[] = "/dev/shm";

std::string& BlockedPath() {
    static std::string path;
    return path;
}

}  // namespace

LockBlocker::~LockBlocker() {
    if (handle_ != 0) rmdir(BlockedPath().c_str());
}

// A folder where the lock's file would be: the library refuses to open it.
bool LockBlocker::Block(const std::u16string& lockName) {
    const std::string path =
        kLockDirectory + SharedObjectNameForMutex(reinterpret_cast<const WideChar*>(lockName.c_str()), lockName.size());
    if (mkdir(path.c_str(), 0700) != 0) return false;
    BlockedPath() = path;
    handle_ = 1;
    return true;
}

}  // namespace qor::test
