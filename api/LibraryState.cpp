#include "api/LibraryState.h"

#include "api/ExportLock.h"
#include "runtime/startup/RuntimeStartup.h"
#include "runtime/sync/LocalMutex.h"

namespace qor {

LibraryState& Library() noexcept {
    static LibraryState state;
    return state;
}

namespace {

ResultCode StartRuntimeAndLock() noexcept {
    const ResultCode r = RuntimeStartup();
    if (r < 0) return r;
    return CreateExportLock();
}

}  // namespace

ResultCode OnLibraryLoad(void* module) noexcept {
    LibraryState& lib = Library();
    lib.module = module;
    // Every export answers with this result while it is a failure.
    const ResultCode r = StartRuntimeAndLock();
    lib.loadResult = r < 0 ? r : 0;
    return lib.loadResult;
}

void OnLibraryUnload() noexcept {
    LibraryState& lib = Library();
    CloseExportLock();
    RuntimeShutdown();
    lib.module = nullptr;
    lib.loadResult = rc::kNotPrepared;
}

// What the export lock kept for the thread goes with it.
void OnThreadEnd() noexcept { LocalMutex::ThreadEnding(); }

}  // namespace qor
