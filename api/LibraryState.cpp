#include "api/LibraryState.h"

#include "api/ExportLock.h"
#include "runtime/startup/RuntimeStartup.h"

namespace qor {

LibraryState& Library() noexcept {
    static LibraryState state;
    return state;
}

ResultCode OnLibraryLoad(void* module) noexcept {
    LibraryState& lib = Library();
    lib.module = module;
    ResultCode r = RuntimeStartup();
    if (r >= 0) r = CreateExportLock();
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

}  // namespace qor
