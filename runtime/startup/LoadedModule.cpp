#include "runtime/startup/LoadedModule.h"

#include "runtime/startup/LoadedModulePlatform.h"

namespace qor {
namespace {

// Stores the load's result; a new module replaces the one held before, a
// failure keeps it.
ResultCode Keep(LoadedModule& module, ResultCode result, void* handle) noexcept {
    if (result >= 0) {
        void* previous = module.handle.exchange(handle);
        if (previous != nullptr) CloseLibrary(previous);
        result = 0;
    }
    module.lastResult.store(result);
    return result;
}

}  // namespace

LoadedModule::~LoadedModule() { UnloadModule(*this); }

ResultCode LoadModule(LoadedModule& module, const WideChar* name) noexcept {
    if (name == nullptr) return Keep(module, rc::kInvalidParameter, nullptr);
    WideString searchPath;
    ResultCode r = BuildDllSearchPath(name, searchPath);
    void* handle = nullptr;
    if (r >= 0) r = OpenLibrary(name, searchPath, handle);
    return Keep(module, r, handle);
}

ResultCode LoadSystemModule(LoadedModule& module, const WideChar* name) noexcept {
    if (name == nullptr) return Keep(module, rc::kInvalidParameter, nullptr);
    WideString path;
    WideString searchPath;
    ResultCode r = SystemLibraryPath(name, path, searchPath);
    void* handle = nullptr;
    if (r >= 0) r = OpenLibrary(path.Text(), searchPath, handle);
    return Keep(module, r, handle);
}

ResultCode GetModuleProc(LoadedModule& module, const char* name, std::atomic<void*>& slot) noexcept {
    const ResultCode last = module.lastResult.load();
    if (last < 0) return last;
    if (name == nullptr) return rc::kInvalidParameter;
    void* handle = module.handle.load();
    if (handle == nullptr) return rc::kInvalidHandle;
    void* address = nullptr;
    const ResultCode r = FindExport(handle, name, address);
    if (r < 0) return r;
    slot.exchange(address);
    return 0;
}

void UnloadModule(LoadedModule& module) noexcept {
    void* handle = module.handle.exchange(nullptr);
    if (handle != nullptr) CloseLibrary(handle);
}

}  // namespace qor
