#include "support/ProcessMemory.h"

#include <windows.h>

#include <psapi.h>

namespace qor::test {

std::int64_t ProcessMemoryBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return -1;
    return static_cast<std::int64_t>(counters.PagefileUsage);
}

}  // namespace qor::test
