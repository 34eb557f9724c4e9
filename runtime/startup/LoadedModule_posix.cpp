// Module loading on Linux, through the dynamic loader: its own search order
// applies (it never looks in the current directory for a bare name).
#include "runtime/startup/LoadedModule.h"

#include <dlfcn.h>

#include "runtime/strings/TextEncoding.h"

namespace qor {
namespace {

ResultCode LoadByBytes(LoadedModule& module, const WideChar* name) noexcept {
    ByteString bytes;
    ResultCode r = name == nullptr ? rc::kInvalidParameter : WideToBytes(name, kToTerminator, TextEncoding::Utf8, bytes);
    void* handle = r >= 0 ? dlopen(bytes.Text(), RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (r >= 0 && handle == nullptr) r = rc::kFileNotFound;
    if (r < 0) {
        module.lastResult.store(r);
        return r;
    }
    void* previous = module.handle.exchange(handle);
    if (previous != nullptr) dlclose(previous);
    module.lastResult.store(0);
    return 0;
}

}  // namespace

LoadedModule::~LoadedModule() { UnloadModule(*this); }

ResultCode BuildDllSearchPath(const WideChar*, WideString& out) noexcept {
    out.Release();
    return 0;
}

ResultCode LoadModule(LoadedModule& module, const WideChar* name) noexcept { return LoadByBytes(module, name); }

ResultCode LoadSystemModule(LoadedModule& module, const WideChar* name) noexcept { return LoadByBytes(module, name); }

ResultCode GetModuleProc(LoadedModule& module, const char* name, std::atomic<void*>& slot) noexcept {
    const ResultCode last = module.lastResult.load();
    if (last < 0) return last;
    if (name == nullptr) return rc::kInvalidParameter;
    void* handle = module.handle.load();
    if (handle == nullptr) return rc::kInvalidHandle;
    dlerror();
    void* address = dlsym(handle, name);
    if (address == nullptr && dlerror() != nullptr) return ResultFromWin32Error(127, Severity::Error);  // no such procedure
    slot.exchange(address);
    return 0;
}

void UnloadModule(LoadedModule& module) noexcept {
    void* handle = module.handle.exchange(nullptr);
    if (handle != nullptr) dlclose(handle);
}

}  // namespace qor
