// Events, mutexes (unnamed and named, across threads and processes), the
// thread class, the spin lock and the process-wide object word.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/startup/RuntimeStartup.h"
#include "runtime/sync/EventHolder.h"
#include "runtime/sync/MutexGuard.h"
#include "runtime/sync/MutexHolder.h"
#include "runtime/sync/SpinLock.h"
#include "runtime/sync/SyncThread.h"
#include "runtime/sync/TestProcess.h"
#include "support/ChildProcess.h"
#include "support/NamedObjects.h"

namespace qor {
namespace {

using test::ChildProcess;

class StartupEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(RuntimeStartup(), 0); }
};
const auto* const kStartup = ::testing::AddGlobalTestEnvironment(new StartupEnvironment);

constexpr ResultCode kNotOwner = MakeResult(0xC0070120);  // ERROR_NOT_OWNER carried in facility 7
constexpr std::uint32_t kChildTimeout = 30000;
constexpr const char* kSyncChild = "sync_child";  // the helper program beside this one

// A named mutex for one test; its leftovers are removed afterwards.
class NamedMutexTest : public ::testing::Test {
protected:
    void TearDown() override { test::ForgetNamedMutex(name_); }
    std::string name_ = test::UniqueName("mutex");
};

// --- events -----------------------------------------------------------------

TEST(EventHolder, ZeroWaitTestsTheStateWithoutBlocking) {
    EventHolder event;
    ASSERT_EQ(event.Create(), 0);
    struct Step {
        ResultCode (EventHolder::*change)();
        ResultCode expected;
    };
    // Manual reset: a set event stays signalled through any number of waits.
    const Step steps[] = {
        {nullptr, rc::kWaitTimeout},
        {&EventHolder::Set, 0},
        {nullptr, 0},
        {&EventHolder::Set, 0},
        {&EventHolder::Reset, rc::kWaitTimeout},
        {&EventHolder::Reset, rc::kWaitTimeout},
    };
    for (const Step& step : steps) {
        if (step.change != nullptr) {
            ASSERT_EQ((event.*step.change)(), 0);
        }
        EXPECT_EQ(event.Wait(0), step.expected);
    }
    EXPECT_EQ(event.Wait(30), rc::kWaitTimeout);
}

// Set itself must wake every waiter. A waiter that Set leaves asleep would
// still find the event set when its own time-out ends, and its wait would
// succeed then; so the waiters wait far longer than the test waits for
// their reports. Every waiter reports that it is about to wait; one that
// only starts waiting after Set is not a lost wake-up, so several rounds
// make it near certain that waiters are asleep in the wait when Set comes.
TEST(EventHolder, SetWakesEveryWaiter) {
    constexpr int kWaiters = 4;
    constexpr int kRounds = 5;
    constexpr std::uint32_t kWaiterTimeout = 300000;
    constexpr auto kReportBound = std::chrono::seconds(30);
    EventHolder event;
    ASSERT_EQ(event.Create(), 0);
    for (int round = 0; round < kRounds; ++round) {
        std::mutex lock;
        std::condition_variable changed;
        int ready = 0;
        int woken = 0;
        ResultCode results[kWaiters] = {1, 1, 1, 1};
        std::vector<std::thread> waiters;
        for (ResultCode& result : results) {
            waiters.emplace_back([&] {
                {
                    std::lock_guard<std::mutex> hold(lock);
                    ++ready;
                }
                changed.notify_all();
                const ResultCode r = event.Wait(kWaiterTimeout);
                {
                    std::lock_guard<std::mutex> hold(lock);
                    result = r;
                    ++woken;
                }
                changed.notify_all();
            });
        }
        std::unique_lock<std::mutex> hold(lock);
        const bool allReady = changed.wait_for(hold, kReportBound, [&] { return ready == kWaiters; });
        EXPECT_EQ(woken, 0) << "round " << round;
        hold.unlock();
        EXPECT_EQ(event.Wait(0), rc::kWaitTimeout);
        EXPECT_EQ(event.Set(), 0);
        hold.lock();
        const bool allWoken = changed.wait_for(hold, kReportBound, [&] { return woken == kWaiters; });
        const int wokenBySet = woken;
        hold.unlock();
        // Waiters left asleep are woken one Set at a time, so that a failure
        // ends now instead of after their time-out.
        for (int i = wokenBySet; i < kWaiters; ++i) event.Set();
        for (std::thread& t : waiters) t.join();
        ASSERT_TRUE(allReady) << "round " << round;
        ASSERT_TRUE(allWoken) << "round " << round << ": Set woke " << wokenBySet << " of " << kWaiters << " waiters";
        for (const ResultCode result : results) EXPECT_EQ(result, 0) << "round " << round;
        ASSERT_EQ(event.Reset(), 0);
    }
}

TEST(EventHolder, CloseEmptiesTheHolder) {
    EventHolder event;
    EXPECT_EQ(event.Close(), 0);
    ASSERT_EQ(event.Create(), 0);
    EXPECT_TRUE(event.HasHandle());
    EXPECT_EQ(event.Close(), 0);
    EXPECT_FALSE(event.HasHandle());
    ASSERT_EQ(event.Create(), 0);
}

// --- unnamed mutexes -------------------------------------------------------------

TEST(MutexHolder, OwnerMayTakeItAgainAndMustReleaseAsOften) {
    MutexHolder mutex;
    ASSERT_EQ(mutex.Create(), 0);
    ASSERT_EQ(mutex.Wait(0), 0);
    ASSERT_EQ(mutex.Wait(kInfinite), 0);
    auto otherThreadTry = [&] {
        ResultCode r = 0;
        std::thread([&] {
            r = mutex.Wait(0);
            if (r >= 0) mutex.Release();
        }).join();
        return r;
    };
    EXPECT_EQ(otherThreadTry(), rc::kWaitTimeout);
    ASSERT_EQ(mutex.Release(), 0);
    EXPECT_EQ(otherThreadTry(), rc::kWaitTimeout);  // still owned once
    ASSERT_EQ(mutex.Release(), 0);
    EXPECT_EQ(otherThreadTry(), 0);
    // Releasing a mutex one does not own fails and changes nothing.
    EXPECT_EQ(mutex.Release(), kNotOwner);
    EXPECT_EQ(otherThreadTry(), 0);
}

TEST(MutexHolder, TimedWaitEndsWhenTheOwnerReleases) {
    MutexHolder mutex;
    ASSERT_EQ(mutex.Create(), 0);
    ASSERT_EQ(mutex.Wait(kInfinite), 0);
    ResultCode shortWait = 0;
    ResultCode longWait = 0;
    std::thread waiter([&] {
        shortWait = mutex.Wait(20);
        longWait = mutex.Wait(10000);
        if (longWait >= 0) mutex.Release();
    });
    test::SleepForMilliseconds(100);
    ASSERT_EQ(mutex.Release(), 0);
    waiter.join();
    EXPECT_EQ(shortWait, rc::kWaitTimeout);
    EXPECT_EQ(longWait, 0);
}

TEST(MutexHolder, OwnerThreadEndingWithoutReleaseAbandonsIt) {
    MutexHolder mutex;
    ASSERT_EQ(mutex.Create(), 0);
    std::thread([&] { ASSERT_EQ(mutex.Wait(kInfinite), 0); }).join();
    EXPECT_EQ(mutex.Wait(1000), rc::kMutexAbandoned);
    // The waiter owns it now, recursively, like any owner.
    EXPECT_EQ(mutex.Wait(0), 0);
    ResultCode other = 0;
    std::thread([&] { other = mutex.Wait(0); }).join();
    EXPECT_EQ(other, rc::kWaitTimeout);
    EXPECT_EQ(mutex.Release(), 0);
    EXPECT_EQ(mutex.Release(), 0);
    std::thread([&] {
        other = mutex.Wait(0);
        if (other >= 0) mutex.Release();
    }).join();
    EXPECT_EQ(other, 0);
}

TEST(MutexGuard, TakesTheNewMutexBeforeLettingGoOfTheOld) {
    MutexHolder first;
    MutexHolder second;
    ASSERT_EQ(first.Create(), 0);
    ASSERT_EQ(second.Create(), 0);
    auto freeElsewhere = [](MutexHolder& m) {
        ResultCode r = 0;
        std::thread([&] {
            r = m.Wait(0);
            if (r >= 0) m.Release();
        }).join();
        return r == 0;
    };
    {
        MutexGuard guard;
        EXPECT_EQ(guard.Acquire(first), 0);
        EXPECT_TRUE(guard.Held());
        EXPECT_FALSE(freeElsewhere(first));
        EXPECT_EQ(guard.Acquire(second), 0);
        EXPECT_TRUE(freeElsewhere(first));
        EXPECT_FALSE(freeElsewhere(second));
        // Taking the same mutex again keeps it held exactly once.
        EXPECT_EQ(guard.Acquire(second), 0);
        EXPECT_FALSE(freeElsewhere(second));
    }
    EXPECT_TRUE(freeElsewhere(second));
}

// --- named mutexes ----------------------------------------------------------------

TEST_F(NamedMutexTest, SecondHolderInTheSameProcessOpensTheSameMutex) {
    MutexHolder first;
    MutexHolder second;
    ASSERT_EQ(first.CreateNamed(test::Wide(name_)), 0);
    ASSERT_EQ(second.CreateNamed(test::Wide(name_)), rc::kObjectExisted);
    ASSERT_EQ(first.Wait(0), 0);
    ResultCode other = 0;
    std::thread([&] { other = second.Wait(0); }).join();
    EXPECT_EQ(other, rc::kWaitTimeout);
    ASSERT_EQ(first.Release(), 0);
    std::thread([&] {
        other = second.Wait(0);
        if (other >= 0) second.Release();
    }).join();
    EXPECT_EQ(other, 0);
}

TEST_F(NamedMutexTest, EmptyNameGivesAnUnnamedMutex) {
    MutexHolder a;
    MutexHolder b;
    ASSERT_EQ(a.CreateNamed(WideString()), 0);
    ASSERT_EQ(b.CreateNamed(WideString()), 0);
    ASSERT_EQ(a.Wait(0), 0);
    ResultCode other = 0;
    std::thread([&] {
        other = b.Wait(0);
        if (other >= 0) b.Release();
    }).join();
    EXPECT_EQ(other, 0);  // two different mutexes
    a.Release();
}

TEST_F(NamedMutexTest, TwoProcessesShareAndExcludeEachOther) {
    MutexHolder mutex;
    ASSERT_EQ(mutex.CreateNamed(test::Wide(name_)), 0);
    ASSERT_EQ(mutex.Wait(kInfinite), 0);
    std::uint32_t code = 0;
    {
        // The child opens the existing mutex (rc::kObjectExisted) and finds it
        // owned.
        ChildProcess child;
        ASSERT_TRUE(child.Start(kSyncChild, {"probe", name_}));
        ASSERT_TRUE(child.Wait(kChildTimeout, &code));
        EXPECT_EQ(code, test::kChildExcluded);
    }
    ASSERT_EQ(mutex.Release(), 0);
    {
        ChildProcess child;
        ASSERT_TRUE(child.Start(kSyncChild, {"probe", name_}));
        ASSERT_TRUE(child.Wait(kChildTimeout, &code));
        EXPECT_EQ(code, test::kChildAcquired);
    }
    // Now the child holds it and the parent is kept out until it lets go.
    // The child says when it holds it and waits for the word to let go.
    ChildProcess holder;
    ASSERT_TRUE(holder.Start(kSyncChild, {"hold", name_}, true));
    char said = 0;
    ASSERT_TRUE(holder.Receive(kChildTimeout, &said));
    ASSERT_EQ(said, 'H');
    EXPECT_EQ(mutex.Wait(0), rc::kWaitTimeout);
    ASSERT_TRUE(holder.Send('R'));
    EXPECT_EQ(mutex.Wait(kChildTimeout), 0);
    mutex.Release();
    ASSERT_TRUE(holder.Wait(kChildTimeout, &code));
    EXPECT_EQ(code, 0u);
}

TEST_F(NamedMutexTest, ProcessEndingWhileHoldingItAbandonsIt) {
    MutexHolder mutex;
    ASSERT_EQ(mutex.CreateNamed(test::Wide(name_)), 0);
    ChildProcess child;
    ASSERT_TRUE(child.Start(kSyncChild, {"abandon", name_}));
    std::uint32_t code = 1;
    ASSERT_TRUE(child.Wait(kChildTimeout, &code));
    ASSERT_EQ(code, 0u);
    EXPECT_EQ(mutex.Wait(5000), rc::kMutexAbandoned);
    // The parent owns it now: another thread is kept out.
    ResultCode other = 0;
    std::thread([&] { other = mutex.Wait(0); }).join();
    EXPECT_EQ(other, rc::kWaitTimeout);
    EXPECT_EQ(mutex.Release(), 0);
    EXPECT_EQ(mutex.Wait(0), 0);
    mutex.Release();
}

// --- the thread class ---------------------------------------------------------------

// Runs until its stop request is signalled, then returns a chosen result.
class StoppableThread : public SyncThread {
public:
    ResultCode result = MakeResult(0x12345);
    std::atomic<int> runs{0};
    std::atomic<int> afterRuns{0};
    std::atomic<bool> stopWasClearAtStart{false};
    std::atomic<bool> afterRunSawRunDone{false};

protected:
    ResultCode Run() override {
        stopWasClearAtStart = StopRequest().Wait(0) == rc::kWaitTimeout;
        StopRequest().Wait(kInfinite);
        ++runs;
        return result;
    }
    void AfterRun() override {
        afterRunSawRunDone = runs.load() == afterRuns.load() + 1;
        ++afterRuns;
    }
};

TEST(SyncThread, StartStopRestartAndRefusalWhileRunning) {
    StoppableThread thread;
    EXPECT_FALSE(thread.Started());
    EXPECT_EQ(thread.RequestStop(), rc::kNotAvailable);  // nothing to stop yet
    ASSERT_EQ(thread.Start(), 0);
    EXPECT_TRUE(thread.Started());
    EXPECT_NE(thread.ThreadId(), 0u);
    ResultCode status = 0;
    EXPECT_EQ(thread.ExitStatus(&status), rc::kThreadStillRunning);
    // A start while it runs is refused and changes nothing.
    EXPECT_EQ(thread.Start(), rc::kThreadRunning);
    EXPECT_EQ(thread.Wait(50), rc::kWaitTimeout);
    EXPECT_FALSE(thread.Finished());

    ASSERT_EQ(thread.RequestStop(), 0);
    ASSERT_EQ(thread.Wait(10000), 0);
    EXPECT_TRUE(thread.Finished());
    ASSERT_EQ(thread.ExitStatus(&status), 0);
    EXPECT_EQ(status, MakeResult(0x12345));
    EXPECT_TRUE(thread.stopWasClearAtStart);
    EXPECT_TRUE(thread.afterRunSawRunDone);

    // After the end a new start resets the stop request and runs again.
    thread.result = rc::kNotFound;
    ASSERT_EQ(thread.Start(), 0);
    EXPECT_FALSE(thread.Finished());
    EXPECT_EQ(thread.Wait(50), rc::kWaitTimeout);
    ASSERT_EQ(thread.RequestStop(), 0);
    ASSERT_EQ(thread.Wait(10000), 0);
    EXPECT_TRUE(thread.stopWasClearAtStart);
    ASSERT_EQ(thread.ExitStatus(&status), 0);
    EXPECT_EQ(status, rc::kNotFound);
    EXPECT_EQ(thread.runs.load(), 2);
    EXPECT_EQ(thread.afterRuns.load(), 2);
    EXPECT_NE(thread.ThreadId(), 0u);
}

// Ends by itself at once; its object may be destroyed as soon as it has
// finished, even before the system has ended the thread.
class QuickThread : public SyncThread {
protected:
    ResultCode Run() override { return 0; }
};

TEST(SyncThread, ObjectMayBeDestroyedOnceFinished) {
    for (int i = 0; i < 50; ++i) {
        auto* thread = new QuickThread;
        ASSERT_EQ(thread->Start(), 0);
        while (!thread->Finished()) test::SleepForMilliseconds(0);
        delete thread;
    }
}

TEST(SyncThread, ExceptionLeavingRunEndsTheProcess) {
    ChildProcess child;
    ASSERT_TRUE(child.Start(kSyncChild, {"throw"}));
    std::uint32_t code = 0;
    ASSERT_TRUE(child.Wait(kChildTimeout, &code));
    EXPECT_EQ(code, test::EscapedExceptionExitStatus());
}

// --- spin lock and process-wide object word ----------------------------------------

TEST(SpinLock, ExcludesForEveryRetryInterval) {
    for (const std::int32_t retry : {-1, 0, 1}) {
        SpinLock lock(retry);
        long long counter = 0;  // guarded by the lock only
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 2000; ++i) {
                    SpinLockGuard guard(lock);
                    ++counter;
                }
            });
        }
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(counter, 8000) << "retry " << retry;
    }
}

TEST(SpinLock, GuardMovesToTheNewLock) {
    SpinLock a(-1);
    SpinLock b(-1);
    SpinLockGuard guard(a);
    guard.Acquire(b);
    SpinLockGuard other;
    other.Acquire(a);  // free again: would spin forever otherwise
    EXPECT_TRUE(other.Held());
    other.Release();
    EXPECT_FALSE(other.Held());
}

TEST(ProcessObjectWord, CreatesOnceServesOneUserAtATimeAndEndsAtUnload) {
    ProcessObjectWord word;
    std::atomic<int> created{0};
    int inUse = 0;  // touched only while the word says "in use"
    int maxInUse = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                ASSERT_TRUE(word.BeginUse([&] { ++created; }));
                ++inUse;
                if (inUse > maxInUse) maxInUse = inUse;
                --inUse;
                word.EndUse();
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(created.load(), 1);
    EXPECT_EQ(maxInUse, 1);
    EXPECT_EQ(word.State(), 2u);
    int destroyed = 0;
    word.Unload([&] { ++destroyed; });
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(word.State(), 4u);
    EXPECT_FALSE(word.BeginUse([&] { ++created; }));
    EXPECT_EQ(created.load(), 1);

    // Unloading a word whose object was never created destroys nothing.
    ProcessObjectWord unused;
    unused.Unload([&] { ++destroyed; });
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(unused.State(), 4u);
}

}  // namespace
}  // namespace qor
