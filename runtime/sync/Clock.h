// The clock every schedule reads: 100-nanosecond units since 1 January 1601.
#pragma once

#include <cstdint>

#include "runtime/errors/ResultCode.h"

namespace qor {

// 1 January 1970 00:00:00 in 100-nanosecond units since 1601.
constexpr std::uint64_t kUnixEpochSystemTime = 0x019DB1DED53E8000ull;
constexpr std::uint64_t kTimeUnitsPerSecond = 10000000ull;

// The current time in UTC. Cannot fail.
std::uint64_t GetSystemTimeNow() noexcept;

// A UTC time turned into local time by the system's time-zone rules. Times
// before 1970 and the all-ones value (never) give rc::kTimeNotConvertible.
ResultCode SystemTimeToLocalTime(std::uint64_t systemTime, std::uint64_t* localTime) noexcept;

// The current local time.
ResultCode GetLocalTimeNow(std::uint64_t* localTime) noexcept;

// The platform's conversion, for times already checked.
ResultCode ConvertToLocalTime(std::uint64_t systemTime, std::uint64_t* localTime) noexcept;

}  // namespace qor
