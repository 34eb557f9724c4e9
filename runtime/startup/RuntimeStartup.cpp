#include "runtime/startup/RuntimeStartup.h"

#include <cstdint>

#include "runtime/native/NativeEntryPoints.h"
#include "runtime/native/SystemSnapshot.h"
#include "runtime/sync/SpinLock.h"

namespace qor {
namespace {
// The base count: how many start-ups of the runtime are in force. The first
// one looks up the entry points and takes the system snapshot.
SpinLock g_baseLock(0);
std::uint32_t g_baseCount = 0;
}  // namespace

ResultCode RuntimeStartup() noexcept {
    SpinLockGuard guard(g_baseLock);
    if (g_baseCount++ != 0) return 0;
    // A failed start-up keeps its count: the library is not loaded then.
    ResultCode r = ResolveNativeEntryPoints();
    if (r < 0) return r;
    r = FillSystemInfo();
    if (r < 0) return r;
    return 0;
}

void RuntimeShutdown() noexcept {
    SpinLockGuard guard(g_baseLock);
    // Nothing is released: the tables and the snapshot stay until the
    // library is unloaded.
    if (g_baseCount != 0) --g_baseCount;
}

}  // namespace qor
