#include "runtime/sync/Clock.h"

#include <time.h>

namespace qor {

std::uint64_t GetSystemTimeNow() noexcept {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return kUnixEpochSystemTime + static_cast<std::uint64_t>(now.tv_sec) * kTimeUnitsPerSecond +
           static_cast<std::uint64_t>(now.tv_nsec) / 100u;
}

ResultCode ConvertToLocalTime(std::uint64_t systemTime, std::uint64_t* localTime) noexcept {
    // The C library's time-zone rules give the offset in force at that moment.
    const time_t seconds = static_cast<time_t>((systemTime - kUnixEpochSystemTime) / kTimeUnitsPerSecond);
    tm parts{};
    if (localtime_r(&seconds, &parts) == nullptr) return rc::kTimeNotConvertible;
    const long long offset = static_cast<long long>(parts.tm_gmtoff) * static_cast<long long>(kTimeUnitsPerSecond);
    if (offset < 0 && static_cast<std::uint64_t>(-offset) > systemTime) return rc::kTimeNotConvertible;
    if (offset > 0 && static_cast<std::uint64_t>(offset) > ~0ull - systemTime) return rc::kTimeNotConvertible;
    *localTime = systemTime + static_cast<std::uint64_t>(offset);
    return 0;
}

}  // namespace qor
