// The memory this process holds, to show that a hostile peer cannot grow it.
#pragma once

#include <cstdint>

namespace qor::test {

// Natively the resident set; on Windows the private bytes committed. -1
// when the system does not tell.
std::int64_t ProcessMemoryBytes();

}  // namespace qor::test
