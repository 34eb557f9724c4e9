// The schedule of the reports, in one place: when the regular rows and the
// UI batch are due, how long the worker sleeps, the bounds of the two
// delays, what a server's answer sets, which due times a state file that
// lacks them makes due, and which due time a reload keeps.
//
// Times are local time in 100-nanosecond units since 1601, all read from one
// ScheduleClock; a time is due when it is strictly earlier than now, and all
// ones (never) is never due. Delays are 100-nanosecond units too.
#pragma once

#include <cstdint>

#include "runtime/errors/ResultCode.h"

namespace qor {

constexpr std::int64_t kOneHour = 36000000000LL;
constexpr std::int64_t kTenDays = 8640000000000LL;
constexpr std::uint64_t kNever = ~0ULL;
// The longest sleep of the worker: one day in milliseconds.
constexpr std::uint32_t kLongestWorkerWait = 86400000u;

// Where the schedule reads the time. The system's clock reads the local
// time; a test gives one of its own.
class ScheduleClock {
public:
    // The local time now; rc::kTimeNotConvertible (or another failure) when
    // the system time cannot be turned into local time.
    virtual ResultCode LocalNow(std::uint64_t& now) noexcept = 0;

protected:
    ScheduleClock() noexcept = default;
    ~ScheduleClock() = default;
};

ScheduleClock& SystemScheduleClock() noexcept;

bool IsDue(std::uint64_t time, std::uint64_t now) noexcept;

// How long the worker sleeps after the cycle of `now`: until the nearer of
// the two due times that lie after now, at most one day.
std::uint32_t WorkerWaitMilliseconds(std::uint64_t now, std::uint64_t nextConnection,
                                     std::uint64_t nextUiConnection) noexcept;

// The due time one delay after `now`. A switched-off UI delay of -1 gives
// now minus one unit.
inline std::uint64_t NextDueTime(std::uint64_t now, std::int64_t delay) noexcept {
    return now + static_cast<std::uint64_t>(delay);
}

// The regular delay is at least one hour.
std::int64_t BoundedDelay(std::int64_t value) noexcept;
// A UI delay above ten days switches UI actions off; otherwise at least one hour.
bool SwitchesUiOff(std::int64_t uiDelay) noexcept;
// The UI delay kept: -1 when `value` switches UI actions off.
std::int64_t BoundedUiDelay(std::int64_t value) noexcept;

// The schedule values of a server's answer, in seconds as sent.
struct ScheduleAnswer {
    std::int32_t nextCall = 0;
    bool hasNextUiCall = false;
    std::int32_t nextUiCall = 0;
};

std::int64_t DelayOfSeconds(std::int32_t seconds) noexcept;

// Applies an answer to `schedule` (the state store, or a test's record with
// the same four setters and two getters), in this order: DELAY from
// NextCall, the clock, NEXT_CONNECTION one DELAY after now; with NextUICall,
// UI_DELAY (which may switch UI actions off) and NEXT_UI_CONNECTION one
// UI_DELAY after now. The clock's failure is the result, after DELAY.
template <typename Schedule>
ResultCode ApplyScheduleAnswer(Schedule& schedule, const ScheduleAnswer& answer, ScheduleClock& clock) noexcept {
    schedule.SetDelay(DelayOfSeconds(answer.nextCall));
    std::uint64_t now = 0;
    const ResultCode r = clock.LocalNow(now);
    if (r < 0) return r;
    schedule.SetNextConnection(NextDueTime(now, schedule.Delay()));
    if (answer.hasNextUiCall) {
        schedule.SetUiDelay(DelayOfSeconds(answer.nextUiCall));
        schedule.SetNextUiConnection(NextDueTime(now, schedule.UiDelay()));
    }
    return 0;
}

// Which due times a state file that lacks them makes due at once: a missing
// NEXT_CONNECTION always, a missing NEXT_UI_CONNECTION while UI actions are on.
struct UnreadMoments {
    bool nextConnectionDue = false;
    bool nextUiConnectionDue = false;
    bool Any() const noexcept { return nextConnectionDue || nextUiConnectionDue; }
};
UnreadMoments UnreadMomentsDue(bool readNextConnection, bool readNextUiConnection, std::int64_t uiDelay) noexcept;

// The due time a reload keeps: the file's, unless the file still holds the
// value this process last saw in it (`known`), in which case the other
// writer only carried it on and this process's own value (`own`, which its
// worker may have moved on in memory) stands.
inline std::uint64_t DueTimeAfterReload(std::uint64_t fromFile, std::uint64_t known, std::uint64_t own) noexcept {
    return fromFile == known ? own : fromFile;
}

}  // namespace qor
