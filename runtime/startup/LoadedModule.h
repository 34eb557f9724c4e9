// Another library loaded by the runtime itself, and the addresses of its
// exports. The last load's result is kept, so that a later lookup reports
// why there is no module.
#pragma once

#include <atomic>

#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"

namespace qor {

struct LoadedModule {
    std::atomic<void*> handle{nullptr};
    std::atomic<ResultCode> lastResult{0};

    LoadedModule() noexcept = default;
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;
};

// Loads `name` (a path, or a bare name searched along BuildDllSearchPath) and
// replaces the module held before; a failure keeps it. The result is stored.
ResultCode LoadModule(LoadedModule& module, const WideChar* name) noexcept;
// Loads a library of the system by its full path in the system directory,
// so that a file of the same name elsewhere is never taken for it.
ResultCode LoadSystemModule(LoadedModule& module, const WideChar* name) noexcept;
// The export's address into `slot` (one atomic exchange). A stored load
// failure is returned unchanged.
ResultCode GetModuleProc(LoadedModule& module, const char* name, std::atomic<void*>& slot) noexcept;
void UnloadModule(LoadedModule& module) noexcept;

// The directories a bare library name is searched in, separated by ";":
// the name's own directory, the executable's, the system directory, the
// Windows directory and the process's default library path. The current
// directory is left out: a library planted there would be loaded into the
// host. Empty on systems whose loader has a search order of its own.
ResultCode BuildDllSearchPath(const WideChar* name, WideString& out) noexcept;

}  // namespace qor
