// What the worker reads the time from and sleeps with between its cycles,
// and the one clock of the engine's schedule: the state store and the
// answers read it too. The engine's own clock reads the local time and
// waits on the wake event; a test gives one that moves a simulated time on
// by each wait, so that the worker lives through days at once.
#pragma once

#include <cstdint>

#include "state/Schedule.h"

namespace qor {

class EventHolder;

class WorkerClock : public ScheduleClock {
public:
    virtual ~WorkerClock() = default;
    // Local time in 100-nanosecond units since 1601.
    virtual std::uint64_t Now() noexcept = 0;
    // The schedule's reading: Now(), unless the clock can tell a failure.
    ResultCode LocalNow(std::uint64_t& now) noexcept override {
        now = Now();
        return 0;
    }
    // Sleeps until `wake` is signalled or the time is up; true when woken.
    virtual bool SleepUntilWoken(EventHolder& wake, std::uint32_t milliseconds) noexcept = 0;
};

// The local time (the unconverted system time when it cannot be converted)
// and the wake event's own wait.
WorkerClock& SystemWorkerClock() noexcept;

}  // namespace qor
