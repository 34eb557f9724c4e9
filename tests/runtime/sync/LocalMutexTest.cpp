// The in-process mutex: exclusion, owner recursion, and abandonment by an
// owner that ends holding it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "runtime/sync/LocalMutex.h"
#include "runtime/sync/TestProcess.h"

namespace qor {
namespace {

constexpr ResultCode kNotOwner = MakeResult(0xC0070120);  // ERROR_NOT_OWNER carried in facility 7

// Another thread's attempt without waiting; it lets go of what it got.
ResultCode TryFromOtherThread(LocalMutex& mutex) {
    ResultCode r = 0;
    std::thread([&] {
        r = mutex.TryAcquire();
        if (r >= 0) mutex.Release();
    }).join();
    return r;
}

TEST(LocalMutex, OwnerMayTakeItAgainAndMustReleaseAsOften) {
    LocalMutex mutex;
    ASSERT_EQ(mutex.Create(), 0);
    ASSERT_EQ(mutex.Acquire(), 0);
    ASSERT_EQ(mutex.TryAcquire(), 0);
    EXPECT_EQ(TryFromOtherThread(mutex), rc::kWaitTimeout);
    ASSERT_EQ(mutex.Release(), 0);
    EXPECT_EQ(TryFromOtherThread(mutex), rc::kWaitTimeout);  // still owned once
    ASSERT_EQ(mutex.Release(), 0);
    EXPECT_EQ(TryFromOtherThread(mutex), 0);
    // Releasing a mutex one does not own fails and changes nothing.
    EXPECT_EQ(mutex.Release(), kNotOwner);
    EXPECT_EQ(TryFromOtherThread(mutex), 0);
}

// Several threads add to a plain counter under the mutex: no addition is
// lost, whichever thread waits or finds it free.
TEST(LocalMutex, ThreadsTakeItOneAtATime) {
    LocalMutex mutex;
    ASSERT_EQ(mutex.Create(), 0);
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    long counter = 0;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                if (mutex.Acquire() != 0) {
                    ++failures;
                    continue;
                }
                const long seen = counter;
                if (i % 64 == 0) std::this_thread::yield();
                counter = seen + 1;
                mutex.Release();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(counter, static_cast<long>(kThreads) * kRounds);
}

// The owner ends without releasing, once with a thread waiting already and
// once with nobody waiting: the next taker owns it and is told, and owns it
// like any owner (recursively, exclusively) until it releases.
TEST(LocalMutex, OwnerEndingWithoutReleaseAbandonsIt) {
    for (const bool waitFirst : {true, false}) {
        SCOPED_TRACE(waitFirst ? "waiter already waiting" : "taken after the owner ended");
        LocalMutex mutex;
        ASSERT_EQ(mutex.Create(), 0);
        std::atomic<bool> owned{false};
        std::atomic<bool> end{false};
        std::thread owner([&] {
            if (mutex.Acquire() != 0) return;
            owned = true;
            while (!end.load()) std::this_thread::yield();
        });
        while (!owned.load()) std::this_thread::yield();
        ResultCode taken = 0;
        if (waitFirst) {
            std::thread waiter([&] {
                taken = mutex.Acquire();
                if (taken >= 0) mutex.Release();
            });
            test::SleepForMilliseconds(50);
            end = true;
            owner.join();
            waiter.join();
            EXPECT_EQ(taken, rc::kMutexAbandoned);
            EXPECT_EQ(TryFromOtherThread(mutex), 0);
            continue;
        }
        end = true;
        owner.join();
        EXPECT_EQ(mutex.TryAcquire(), rc::kMutexAbandoned);
        EXPECT_EQ(mutex.Acquire(), 0);
        EXPECT_EQ(TryFromOtherThread(mutex), rc::kWaitTimeout);
        EXPECT_EQ(mutex.Release(), 0);
        EXPECT_EQ(mutex.Release(), 0);
        EXPECT_EQ(TryFromOtherThread(mutex), 0);
    }
}

}  // namespace
}  // namespace qor
