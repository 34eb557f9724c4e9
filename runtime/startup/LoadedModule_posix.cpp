// Module loading on Linux, through the dynamic loader: its own search order
// applies (it never looks in the current directory for a bare name).
#include <dlfcn.h>

#include "runtime/startup/LoadedModule.h"
#include "runtime/startup/LoadedModulePlatform.h"
#include "runtime/strings/TextEncoding.h"

namespace qor {

ResultCode BuildDllSearchPath(const WideChar*, WideString& out) noexcept {
    out.Release();
    return 0;
}

ResultCode OpenLibrary(const WideChar* name, WideString&, void*& handle) noexcept {
    ByteString bytes;
    const ResultCode r = WideToBytes(name, kToTerminator, TextEncoding::Utf8, bytes);
    if (r < 0) return r;
    handle = dlopen(bytes.Text(), RTLD_NOW | RTLD_LOCAL);
    return handle != nullptr ? 0 : rc::kFileNotFound;
}

void CloseLibrary(void* handle) noexcept { dlclose(handle); }

ResultCode FindExport(void* handle, const char* name, void*& address) noexcept {
    dlerror();
    address = dlsym(handle, name);
    if (address == nullptr && dlerror() != nullptr)
        return ResultFromWin32Error(127, Severity::Error);  // no such procedure
    return 0;
}

ResultCode SystemLibraryPath(const WideChar* name, WideString& path, WideString& searchPath) noexcept {
    searchPath.Release();
    return path.Assign(name);
}

}  // namespace qor
