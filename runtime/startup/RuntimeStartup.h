// Start-up and shutdown of the support runtime, run at library load and unload.
#pragma once

#include "runtime/errors/ResultCode.h"

namespace qor {

// Takes the system snapshot; a failure makes the library refuse to load.
ResultCode RuntimeStartup() noexcept;
void RuntimeShutdown() noexcept;

}  // namespace qor
