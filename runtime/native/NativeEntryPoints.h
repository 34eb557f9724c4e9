// System entry points that only some systems export, looked up by name so
// that the library still loads where they are missing.
#pragma once

#include "runtime/errors/ResultCode.h"

namespace qor {

// Looks the entry points up once per process; later calls change nothing.
// Fails only when the system's native library cannot be reached.
ResultCode ResolveNativeEntryPoints() noexcept;

}  // namespace qor
