#include "runtime/startup/RuntimeStartup.h"

namespace qor {

ResultCode RuntimeStartup() noexcept { return 0; }

void RuntimeShutdown() noexcept {}

}  // namespace qor
