#include "state/Schedule.h"

#include <initializer_list>

#include "runtime/sync/Clock.h"

namespace qor {
namespace {

constexpr std::uint64_t kUnitsPerMillisecond = 10000u;

class SystemClock final : public ScheduleClock {
public:
    ResultCode LocalNow(std::uint64_t& now) noexcept override { return GetLocalTimeNow(&now); }
};

}  // namespace

ScheduleClock& SystemScheduleClock() noexcept {
    static SystemClock clock;
    return clock;
}

bool IsDue(std::uint64_t time, std::uint64_t now) noexcept { return time < now; }

std::uint32_t WorkerWaitMilliseconds(std::uint64_t now, std::uint64_t nextConnection,
                                     std::uint64_t nextUiConnection) noexcept {
    // Computed in 64 bits and capped at one day, so a due time more than
    // 49 days away cannot wrap round to a short wait.
    std::uint64_t wait = kLongestWorkerWait;
    for (const std::uint64_t due : {nextConnection, nextUiConnection}) {
        if (due == kNever || due <= now) continue;
        const std::uint64_t until = (due - now) / kUnitsPerMillisecond;
        if (until < wait) wait = until;
    }
    return static_cast<std::uint32_t>(wait);
}

std::int64_t BoundedDelay(std::int64_t value) noexcept { return value >= kOneHour ? value : kOneHour; }

bool SwitchesUiOff(std::int64_t uiDelay) noexcept { return uiDelay > kTenDays; }

std::int64_t BoundedUiDelay(std::int64_t value) noexcept {
    if (SwitchesUiOff(value)) return -1;
    return value >= kOneHour ? value : kOneHour;
}

std::int64_t DelayOfSeconds(std::int32_t seconds) noexcept {
    return static_cast<std::int64_t>(seconds) * static_cast<std::int64_t>(kTimeUnitsPerSecond);
}

UnreadMoments UnreadMomentsDue(bool readNextConnection, bool readNextUiConnection, std::int64_t uiDelay) noexcept {
    UnreadMoments due;
    due.nextConnectionDue = !readNextConnection;
    due.nextUiConnectionDue = !readNextUiConnection && uiDelay >= 0;
    return due;
}

}  // namespace qor
