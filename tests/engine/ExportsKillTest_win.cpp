// Windows only: a host thread terminated inside an exported call, while it
// holds the process-wide lock, does not leave that lock held: the next call
// from another thread takes it over and works.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>

#include "LockBlocker.h"
#include "TestFiles.h"
#include "engine/ReportLibraryApi.h"
#include "runtime/sync/MutexHolder.h"

namespace qor::test {
namespace {

struct Call {
    ReportLibraryApi* api;
    std::atomic<bool> entered{false};
};

DWORD WINAPI RecordOnce(void* parameter) {
    auto* call = static_cast<Call*>(parameter);
    call->entered = true;
    return static_cast<DWORD>(call->api->regular(1, W(u"stuck")));
}

TEST(ExportsKill, AThreadTerminatedInsideACallLeavesTheLockFree) {
    ReportLibraryApi api;
    ASSERT_TRUE(api.Load(QOR_REPORT_LIBRARY_PATH));
    TempDir dir;
    const std::u16string state = dir.Join(u"state.xml");
    ASSERT_EQ(0, api.init3(W(state), W(u"120"), W(u"2013.0.1"), W(u"mk"), 0, nullptr, 0, nullptr, nullptr, 0));

    // The state file's lock, held here, keeps the recording waiting inside
    // the call, holding the process-wide lock.
    MutexHolder engineLock;
    const std::u16string lockName = LockNameOf(state);
    ASSERT_GE(engineLock.CreateNamed(reinterpret_cast<const WideChar*>(lockName.c_str()), lockName.size(), nullptr), 0);
    ASSERT_GE(engineLock.Wait(0), 0);
    Call call{&api};
    HANDLE thread = CreateThread(nullptr, 0, RecordOnce, &call, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    while (!call.entered.load()) Sleep(1);
    // Whether the thread is in its wait yet or still on its way, it never
    // leaves the call: the wait has no end while the lock is held here.
    Sleep(100);
    ASSERT_EQ(WAIT_TIMEOUT, WaitForSingleObject(thread, 0));
    ASSERT_TRUE(TerminateThread(thread, 9));
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    ASSERT_EQ(0, engineLock.Release());

    EXPECT_EQ(0, api.regular(1, W(u"after")));
    EXPECT_EQ(0, api.destroy());
    api.Unload();
}

}  // namespace
}  // namespace qor::test
