// Page size and processor count from sysconf; memory is mapped in pages, so
// the allocation granularity is the page size.
#include <unistd.h>

#include <cerrno>

#include "runtime/native/SystemBasics.h"

namespace qor {
namespace {
SystemBasics g_basics;
}  // namespace

ResultCode ReadSystemBasics() noexcept {
    if (g_basics.pageSize != 0) return 0;
    const long page = sysconf(_SC_PAGESIZE);
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    if (page <= 0) return ResultFromErrno(errno);
    SystemBasics basics;
    basics.pageSize = static_cast<std::uint32_t>(page);
    basics.allocationGranularity = basics.pageSize;
    basics.processorCount = processors > 0 ? static_cast<std::uint32_t>(processors) : 1;
    g_basics = basics;
    return 0;
}

const SystemBasics& GetSystemBasics() noexcept { return g_basics; }

}  // namespace qor
