// The state file's cross-process lock against another local user (the
// throwaway user of the unprivileged runs), with the built library loaded as
// a host loads it: garbage that user writes into the lock file never breaks
// initialisation or recording, and while that user holds the lock a host
// waits, and goes on when the lock is let go or its holder dies. Runs as
// root, which starts the other user's helper; skipped otherwise.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "TestFiles.h"
#include "engine/ReportLibraryApi.h"
#include "runtime/strings/WideString.h"
#include "runtime/sync/NamedMutex_posix.h"
#include "state/StateFileLocation.h"
#include "support/ChildProcess.h"

namespace qor::test {
namespace {

constexpr std::uint32_t kChildTimeout = 30000;
// How long a host is given to get past a lock that is held: it must not.
constexpr auto kHeldLockTry = std::chrono::milliseconds(500);
constexpr auto kLetGoBound = std::chrono::seconds(30);

const char* OtherUser() {
    const char* user = std::getenv("QOR_TEST_USER");
    return user != nullptr ? user : "qor-test";
}

class OtherUserLock : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to act as the other user";
        if (getpwnam(OtherUser()) == nullptr) GTEST_SKIP() << "no user " << OtherUser();
        ASSERT_TRUE(api_.Load(QOR_REPORT_LIBRARY_PATH)) << QOR_REPORT_LIBRARY_PATH;
        statePath_ = dir_.Join(u"state.xml");
        WideString lockName;
        ASSERT_EQ(DeriveLockName(statePath_.c_str(), lockName), 0);
        lockName_.assign(lockName.Text(), lockName.Text() + lockName.Length());
        lockFile_ = "/dev/shm" + SharedObjectNameForMutex(lockName.Text(), lockName.Length());
    }
    void TearDown() override {
        if (api_.destroy != nullptr) api_.destroy();
        api_.Unload();
        if (!lockFile_.empty()) unlink(lockFile_.c_str());
    }

    const QorRLChar* W(const std::u16string& s) { return reinterpret_cast<const QorRLChar*>(s.c_str()); }
    // Initialises (without a worker: nothing is sent) and records one report.
    QorRLResult InitialiseAndRecord() {
        const QorRLResult r = api_.init3(W(statePath_), W(u"120"), W(u"2.0"), W(u"mk"), 0, nullptr, 0, nullptr,
                                         nullptr, 0);
        if (r < 0) return r;
        return api_.regular(1, W(u"core"));
    }
    std::string StateBytes() const {
        std::ifstream in(std::string(statePath_.begin(), statePath_.end()), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string AsciiLockName() const { return std::string(lockName_.begin(), lockName_.end()); }

    ReportLibraryApi api_;
    TempDir dir_;
    std::u16string statePath_;
    std::u16string lockName_;
    std::string lockFile_;
};

TEST_F(OtherUserLock, GarbageInTheLockFileNeverBreaksInitialisationOrRecording) {
    const char* kinds[] = {"ones", "thread-id", "held-record", "megabyte", "empty"};
    for (bool otherUserMadeIt : {false, true}) {
        for (const char* kind : kinds) {
            SCOPED_TRACE(std::string(kind) + (otherUserMadeIt ? ", file made by the other user" : ", file made here"));
            unlink(lockFile_.c_str());
            if (!otherUserMadeIt) {
                ASSERT_EQ(InitialiseAndRecord(), 0);
                ASSERT_EQ(api_.destroy(), 0);
            }
            ChildProcess other;
            ASSERT_TRUE(other.Start("other_user", {OtherUser(), "garbage", lockFile_, kind}));
            std::uint32_t code = 1;
            ASSERT_TRUE(other.Wait(kChildTimeout, &code));
            ASSERT_EQ(code, 0u);
            EXPECT_EQ(InitialiseAndRecord(), 0);
            EXPECT_EQ(api_.destroy(), 0);
            EXPECT_NE(StateBytes().find("core"), std::string::npos);
        }
    }
}

// The other user holds the lock: initialisation does not get past it, and
// finishes once the lock is let go (released, or its holder killed).
TEST_F(OtherUserLock, AHostWaitsForTheOtherUsersHoldAndGoesOnWhenItEnds) {
    for (bool holderDies : {false, true}) {
        SCOPED_TRACE(holderDies ? "the holder is killed" : "the holder releases");
        ChildProcess holder;
        ASSERT_TRUE(holder.Start("other_user", {OtherUser(), "hold", AsciiLockName()}, true));
        char said = 0;
        ASSERT_TRUE(holder.Receive(kChildTimeout, &said));
        ASSERT_EQ(said, 'H');
        std::atomic<bool> letGo{false};
        std::future<std::pair<QorRLResult, bool>> host = std::async(std::launch::async, [&] {
            const QorRLResult r = InitialiseAndRecord();
            return std::make_pair(r, letGo.load());
        });
        EXPECT_EQ(host.wait_for(kHeldLockTry), std::future_status::timeout) << "got past a lock another user holds";
        letGo = true;
        if (holderDies) {
            ASSERT_TRUE(holder.Kill());
        } else {
            ASSERT_TRUE(holder.Send('R'));
            std::uint32_t code = 1;
            ASSERT_TRUE(holder.Wait(kChildTimeout, &code));
            EXPECT_EQ(code, 0u);
        }
        ASSERT_EQ(host.wait_for(kLetGoBound), std::future_status::ready);
        const auto [result, afterLetGo] = host.get();
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(afterLetGo);
        EXPECT_EQ(api_.destroy(), 0);
    }
}

}  // namespace
}  // namespace qor::test
