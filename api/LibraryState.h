// Process-wide state of the library: the module, the start-up outcome and
// the single engine.
#pragma once

#include "runtime/errors/ResultCode.h"

namespace qor {

class ReportEngine;

struct LibraryState {
    void* module = nullptr;
    // The result of library load; exports refuse to work when it failed.
    ResultCode loadResult = rc::kNotPrepared;
    ReportEngine* engine = nullptr;
};

LibraryState& Library() noexcept;

// Library load and unload, called by the platform's entry point.
ResultCode OnLibraryLoad(void* module) noexcept;
void OnLibraryUnload() noexcept;
// A thread of the process ends normally.
void OnThreadEnd() noexcept;

}  // namespace qor
