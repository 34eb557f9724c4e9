// Start-up and shutdown of the support runtime, run at library load and unload.
#pragma once

#include "runtime/errors/ResultCode.h"

namespace qor {

// The first start-up of the process looks up the entry points, reads the
// basic values and the system snapshot, and fills the known-folder table;
// later ones only count. A failure makes the library refuse to load.
ResultCode RuntimeStartup() noexcept;
// Counts a start-up off; the tables stay until the library is unloaded.
void RuntimeShutdown() noexcept;

}  // namespace qor
