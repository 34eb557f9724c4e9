#include "api/ExportLock.h"

#include <new>

#include "runtime/sync/MutexHolder.h"

namespace qor {
namespace {
// An unnamed mutex that nobody owns, created at load and closed at unload.
// Built on first use, since the load may run before the library's static
// objects are constructed, and never destroyed by the C++ runtime: when a
// process ends without unloading the library, its static objects are
// destroyed before the unload runs, which must still find the holder.
MutexHolder& ExportMutex() noexcept {
    alignas(MutexHolder) static unsigned char storage[sizeof(MutexHolder)];
    static MutexHolder* const lock = new (storage) MutexHolder;
    return *lock;
}
}  // namespace

ResultCode CreateExportLock() noexcept {
    if (ExportMutex().HasHandle()) return 0;
    return ExportMutex().Create();
}

void CloseExportLock() noexcept { ExportMutex().Close(); }

ExportLockGuard::ExportLockGuard() noexcept {
    if (!ExportMutex().HasHandle()) {
        result_ = rc::kNotPrepared;
        return;
    }
    // A wait that ends with the lock abandoned by a dead owner counts as
    // acquired: the caller owns it then.
    const ResultCode r = guard_.Acquire(ExportMutex());
    if (r < 0) result_ = r;
}

}  // namespace qor
