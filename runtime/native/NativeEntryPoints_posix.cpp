#include "runtime/native/NativeEntryPoints.h"

namespace qor {

// Linux needs no entry points looked up at run time.
ResultCode ResolveNativeEntryPoints() noexcept { return 0; }

}  // namespace qor
