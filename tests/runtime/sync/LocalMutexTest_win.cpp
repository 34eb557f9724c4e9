// Windows only: an owner thread terminated while it holds the in-process
// mutex (no thread detach runs for it) abandons the mutex, for a thread that
// waits already and for one that comes later.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>

#include "runtime/sync/LocalMutex.h"
#include "runtime/sync/TestProcess.h"

namespace qor {
namespace {

struct Owned {
    LocalMutex* mutex;
    std::atomic<bool> owned{false};
};

DWORD WINAPI TakeAndStay(void* parameter) {
    auto* owned = static_cast<Owned*>(parameter);
    if (owned->mutex->Acquire() != 0) return 1;
    owned->owned = true;
    for (;;) Sleep(1000);
}

TEST(LocalMutex, TerminatedOwnerAbandonsIt) {
    LocalMutex mutex;
    ASSERT_EQ(mutex.Create(), 0);
    Owned owned{&mutex};
    HANDLE owner = CreateThread(nullptr, 0, TakeAndStay, &owned, 0, nullptr);
    ASSERT_NE(owner, nullptr);
    while (!owned.owned.load()) Sleep(1);
    ResultCode waited = 0;
    std::thread waiter([&] {
        waited = mutex.Acquire();
        if (waited >= 0) mutex.Release();
    });
    test::SleepForMilliseconds(50);
    ASSERT_TRUE(TerminateThread(owner, 3));
    // The thread's own handle is closed at once: the mutex must not depend
    // on anyone keeping the dead thread's id from being reused.
    CloseHandle(owner);
    waiter.join();
    EXPECT_EQ(waited, rc::kMutexAbandoned);

    // The same owner again, nobody waiting when it is terminated.
    owned.owned = false;
    owner = CreateThread(nullptr, 0, TakeAndStay, &owned, 0, nullptr);
    ASSERT_NE(owner, nullptr);
    while (!owned.owned.load()) Sleep(1);
    ASSERT_TRUE(TerminateThread(owner, 3));
    WaitForSingleObject(owner, INFINITE);
    CloseHandle(owner);
    EXPECT_EQ(mutex.Acquire(), rc::kMutexAbandoned);
    EXPECT_EQ(mutex.Release(), 0);
}

}  // namespace
}  // namespace qor
