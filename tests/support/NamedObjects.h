// Named synchronisation objects outlive the processes that use them on some
// systems; a test removes those it created.
#pragma once

#include <string>

namespace qor::test {

// Removes what the named mutex `name` (ASCII) leaves behind on the platform
// (Linux: its lock file); nothing on Windows, where the system
// removes it with its last handle.
void ForgetNamedMutex(const std::string& name);

}  // namespace qor::test
