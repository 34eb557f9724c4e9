#include "api/ExportLock.h"

#include <new>

#include "runtime/sync/LocalMutex.h"

namespace qor {
namespace {
// A lock of this process only, created at load and closed at unload; it
// costs no system call while no other thread holds it. Built on first use,
// since the load may run before the library's static objects are
// constructed, and never destroyed by the C++ runtime: when a process ends
// without unloading the library, its static objects are destroyed before
// the unload runs, which must still find the lock.
LocalMutex& ExportMutex() noexcept {
    alignas(LocalMutex) static unsigned char storage[sizeof(LocalMutex)];
    static LocalMutex* const lock = new (storage) LocalMutex;
    return *lock;
}
}  // namespace

ResultCode CreateExportLock() noexcept {
    if (ExportMutex().IsCreated()) return 0;
    return ExportMutex().Create();
}

void CloseExportLock() noexcept { ExportMutex().Close(); }

ExportLockGuard::ExportLockGuard() noexcept {
    if (!ExportMutex().IsCreated()) {
        result_ = rc::kNotPrepared;
        return;
    }
    // A wait that ends with the lock abandoned by a dead owner counts as
    // acquired: the caller owns it then.
    const ResultCode r = ExportMutex().Acquire();
    if (r < 0) {
        result_ = r;
        return;
    }
    held_ = true;
}

ExportLockGuard::~ExportLockGuard() {
    if (held_) ExportMutex().Release();
}

}  // namespace qor
