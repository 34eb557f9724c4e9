// The clock: UTC now and its conversion to local time, with the refusal of
// times before 1970 and of the all-ones value.
#include <gtest/gtest.h>

#include <chrono>

#include "runtime/sync/Clock.h"

namespace qor {
namespace {

TEST(Clock, SystemTimeMatchesTheStandardClock) {
    const auto since1970 =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch());
    const std::uint64_t expected = kUnixEpochSystemTime + static_cast<std::uint64_t>(since1970.count()) * 10u;
    const std::uint64_t now = GetSystemTimeNow();
    const std::uint64_t difference = now > expected ? now - expected : expected - now;
    EXPECT_LT(difference, 5 * kTimeUnitsPerSecond);
}

TEST(Clock, ConversionRefusesTimesBefore1970AndNever) {
    struct Case {
        std::uint64_t systemTime;
        bool converted;
    };
    const Case cases[] = {
        {kUnixEpochSystemTime - kTimeUnitsPerSecond, false},  // 1969-12-31 23:59:59 UTC
        {kUnixEpochSystemTime - 1, false},
        {0, false},
        {~0ull, false},                // never
        {kUnixEpochSystemTime, true},  // 1970-01-01 00:00:00 UTC
        {kUnixEpochSystemTime + 1, true},
        {0x01D9A0B2C3D4E5F6ull, true},  // a day in 2023
    };
    for (const Case& c : cases) {
        std::uint64_t local = 0xDEADull;
        const ResultCode r = SystemTimeToLocalTime(c.systemTime, &local);
        if (!c.converted) {
            EXPECT_EQ(r, rc::kTimeNotConvertible) << std::hex << c.systemTime;
            EXPECT_EQ(local, 0xDEADull);
            continue;
        }
        ASSERT_EQ(r, 0) << std::hex << c.systemTime;
        // Time zones lie within a day of UTC and are whole quarter hours.
        const long long offset = static_cast<long long>(local - c.systemTime);
        EXPECT_LE(offset < 0 ? -offset : offset, 24ll * 3600 * 10000000);
        EXPECT_EQ(offset % (15ll * 60 * 10000000), 0);
    }
}

TEST(Clock, LocalNowIsUtcNowShiftedByTheZone) {
    const std::uint64_t before = GetSystemTimeNow();
    std::uint64_t local = 0;
    ASSERT_EQ(GetLocalTimeNow(&local), 0);
    std::uint64_t expected = 0;
    ASSERT_EQ(SystemTimeToLocalTime(before, &expected), 0);
    const std::uint64_t difference = local > expected ? local - expected : expected - local;
    EXPECT_LT(difference, 5 * kTimeUnitsPerSecond);
}

}  // namespace
}  // namespace qor
