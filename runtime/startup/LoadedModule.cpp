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

// Opens `name` with the search path its own directory starts.
ResultCode OpenModule(const WideChar* name, void*& handle) noexcept {
    WideString searchPath;
    const ResultCode r = BuildDllSearchPath(name, searchPath);
    if (r < 0) return r;
    return OpenLibrary(name, searchPath, handle);
}

// Opens `name` from the system directory, searching only that directory.
ResultCode OpenSystemModule(const WideChar* name, void*& handle) noexcept {
    WideString path;
    WideString searchPath;
    const ResultCode r = SystemLibraryPath(name, path, searchPath);
    if (r < 0) return r;
    return OpenLibrary(path.Text(), searchPath, handle);
}

}  // namespace

LoadedModule::~LoadedModule() { UnloadModule(*this); }

ResultCode LoadModule(LoadedModule& module, const WideChar* name) noexcept {
    if (name == nullptr) return Keep(module, rc::kInvalidParameter, nullptr);
    void* handle = nullptr;
    const ResultCode r = OpenModule(name, handle);
    return Keep(module, r, handle);
}

ResultCode LoadSystemModule(LoadedModule& module, const WideChar* name) noexcept {
    if (name == nullptr) return Keep(module, rc::kInvalidParameter, nullptr);
    void* handle = nullptr;
    const ResultCode r = OpenSystemModule(name, handle);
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
