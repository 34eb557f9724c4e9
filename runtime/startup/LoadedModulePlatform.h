// The platform's loader behind LoadedModule.
#pragma once

#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"

namespace qor {

// Loads `name` along `searchPath` (the loader's own order when empty).
ResultCode OpenLibrary(const WideChar* name, WideString& searchPath, void*& handle) noexcept;
void CloseLibrary(void* handle) noexcept;
ResultCode FindExport(void* handle, const char* name, void*& address) noexcept;
// The name to load a system library by, and the search path for it.
ResultCode SystemLibraryPath(const WideChar* name, WideString& path, WideString& searchPath) noexcept;

}  // namespace qor
