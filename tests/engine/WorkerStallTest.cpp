// Stopping the worker while its exchange waits for a server that never
// answers. The stop ends the exchange in flight at once on both clients (see
// HttpExchangeStallTest) and keeps its row or UI batch queued.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/ReportFixture.h"
#include "engine/WorkerClock.h"
#include "protocol/Reports.h"
#include "runtime/sync/EventHolder.h"
#include "runtime/sync/MutexGuard.h"

namespace qor::test {
namespace {

TEST_F(Worker, StopEndsAHangingRowExchangeAndKeepsTheRow) {
    Record(1, u"A");
    Record(2, u"B");
    server_.Script(200, kOneDayAnswer);
    server_.ScriptStall();
    SaveSchedule(LocalNow() - 1, kNever);
    ASSERT_EQ(0, StartWorker(engine_));
    ASSERT_TRUE(server_.WaitForRequests(2, 10000));
    const long long stopMs = TimedStop();
    RecordProperty("stopMilliseconds", static_cast<int>(stopMs));
    EXPECT_LT(stopMs, 1000);
    EXPECT_TRUE(engine_.Worker().Finished());
    ASSERT_EQ(1u, engine_.Store().RegularMessages().size());
    EXPECT_EQ(2, engine_.Store().RegularMessages().begin()->first.licenseType);
    EXPECT_EQ(1u, RowsInFile());
}

TEST_F(Worker, StopEndsAHangingUiBatchAndKeepsIt) {
    ASSERT_EQ(0, EnqueueUiAction(engine_, 7));
    server_.ScriptStall();
    SaveSchedule(kNever, LocalNow() - 1);
    ASSERT_EQ(0, StartWorker(engine_));
    ASSERT_TRUE(server_.WaitForRequests(1, 10000));
    const long long stopMs = TimedStop();
    RecordProperty("stopMilliseconds", static_cast<int>(stopMs));
    EXPECT_LT(stopMs, 1000);
    EXPECT_EQ(1u, engine_.Store().UiActions().size());
    StateStore reread;
    LoadFileInto(reread);
    EXPECT_EQ(1u, reread.UiActions().size());
}

// A flag that one thread sets and another waits for, with a bound.
class Signal {
public:
    void Set() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            set_ = true;
        }
        changed_.notify_all();
    }
    bool WaitFor(std::uint32_t milliseconds) {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, std::chrono::milliseconds(milliseconds), [&] { return set_; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool set_ = false;
};

// Tells the test when the worker sleeps and when its next cycle begins (the
// cycle's first step is the wait for the engine lock); its sleeps last until
// the test lets the worker go on.
class SteppedClock final : public WorkerClock {
public:
    std::uint64_t Now() noexcept override {
        if (armed.load()) cycleStarts.Set();
        return SystemWorkerClock().Now();
    }
    bool SleepUntilWoken(EventHolder& wake, std::uint32_t) noexcept override {
        asleep.Set();
        (void)goOn.WaitFor(10000);
        return wake.Wait(0) == 0;
    }
    std::atomic<bool> armed{false};
    Signal asleep, goOn, cycleStarts;
};

// Another process's exchange may hold the engine lock for up to its total
// limit; the stop does not wait for it.
TEST_F(Worker, StopEndsTheWorkersWaitForTheEngineLock) {
    SteppedClock clock;
    engine_.SetWorkerClockForTests(clock);
    ASSERT_EQ(0, StartWorker(engine_));
    ASSERT_TRUE(clock.asleep.WaitFor(10000));
    MutexGuard held;
    ASSERT_GE(held.Acquire(engine_.EngineLock()), 0);
    clock.armed = true;
    clock.goOn.Set();
    ASSERT_TRUE(clock.cycleStarts.WaitFor(10000));

    Signal stopped;
    long long stopMs = -1;
    std::thread stopper([&] {
        stopMs = TimedStop();
        stopped.Set();
    });
    const bool stoppedWhileHeld = stopped.WaitFor(3000);
    held.Release();
    stopper.join();
    EXPECT_TRUE(stoppedWhileHeld);
    EXPECT_LT(stopMs, 1000);
    EXPECT_TRUE(engine_.Worker().Finished());
}

}  // namespace
}  // namespace qor::test
