#include "runtime/sync/Clock.h"

namespace qor {

ResultCode SystemTimeToLocalTime(std::uint64_t systemTime, std::uint64_t* localTime) noexcept {
    if (systemTime < kUnixEpochSystemTime || systemTime == ~0ull) return rc::kTimeNotConvertible;
    return ConvertToLocalTime(systemTime, localTime);
}

ResultCode GetLocalTimeNow(std::uint64_t* localTime) noexcept {
    return SystemTimeToLocalTime(GetSystemTimeNow(), localTime);
}

}  // namespace qor
