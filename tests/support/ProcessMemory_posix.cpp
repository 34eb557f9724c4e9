#include "support/ProcessMemory.h"

#include <unistd.h>

#include <cstdio>

namespace qor::test {

std::int64_t ProcessMemoryBytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return -1;
    long long size = 0, resident = -1;
    const int read = std::fscanf(statm, "%lld %lld", &size, &resident);
    std::fclose(statm);
    if (read != 2 || resident < 0) return -1;
    return static_cast<std::int64_t>(resident) * sysconf(_SC_PAGESIZE);
}

}  // namespace qor::test
