#include "runtime/startup/RuntimeStartup.h"

#include <cstdint>

#include "runtime/folders/KnownFolders.h"
#include "runtime/native/NativeEntryPoints.h"
#include "runtime/native/SystemBasics.h"
#include "runtime/native/SystemSnapshot.h"
#include "runtime/sync/SpinLock.h"

namespace qor {
namespace {
// Two counts of the start-ups in force, each under its own lock: the base
// part (entry points, basic values, the system snapshot) and the folder part
// (the known-folder table). The first start-up of each does the work.
SpinLock g_baseLock(0);
std::uint32_t g_baseCount = 0;
SpinLock g_folderLock(0);
std::uint32_t g_folderCount = 0;

ResultCode StartBase() noexcept {
    SpinLockGuard guard(g_baseLock);
    if (g_baseCount++ != 0) return 0;
    // A failed start-up keeps its count: the library is not loaded then.
    ResultCode r = ResolveNativeEntryPoints();
    if (r < 0) return r;
    r = ReadSystemBasics();
    if (r < 0) return r;
    r = FillSystemInfo();
    return r < 0 ? r : 0;
}

void StartFolders() noexcept {
    SpinLockGuard guard(g_folderLock);
    if (g_folderCount++ != 0) return;
    // A folder that cannot be resolved now is tried again when asked for.
    KnownFolderTable& table = ProcessKnownFolders();
    SpinLockGuard tableGuard(table.FolderLock());
    table.Fill(true);
}

}  // namespace

ResultCode RuntimeStartup() noexcept {
    const ResultCode r = StartBase();
    if (r < 0) return r;
    StartFolders();
    return 0;
}

void RuntimeShutdown() noexcept {
    // Nothing is released: the tables and the snapshot stay until the
    // library is unloaded.
    SpinLockGuard guard(g_folderLock);
    if (g_folderCount == 0 || --g_folderCount != 0) return;
    SpinLockGuard baseGuard(g_baseLock);
    if (g_baseCount != 0) --g_baseCount;
}

}  // namespace qor
