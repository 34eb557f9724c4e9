// The process's manager: created by the first of concurrent users and shared
// by every handle. (That the last handle destroys it, the store tests show:
// each fresh handle there reads the stores again.)
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "machineid/MachineIdManager.h"

namespace qor {

struct MachineIdManagerTestAccess {
    static void Cache(MachineIdManager& manager, const WideString& id) { manager.CacheFirstPart(id); }
    static WideString& Cached(MachineIdManager& manager) { return manager.firstPart_; }
};

namespace {

// Lets every thread past once all have arrived; waits are bounded.
class Gate {
public:
    explicit Gate(int parties) : waiting_(parties) {}
    bool ArriveAndWait() {
        std::unique_lock<std::mutex> hold(lock_);
        if (--waiting_ == 0) {
            changed_.notify_all();
            return true;
        }
        return changed_.wait_for(hold, std::chrono::seconds(10), [&] { return waiting_ == 0; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int waiting_;
};

TEST(MachineIdHandle, ConcurrentFirstUsersShareOneManager) {
    constexpr int kThreads = 8;
    Gate start(kThreads), holding(kThreads);
    std::vector<MachineIdManager*> seen(kThreads, nullptr);
    std::vector<int> passed(kThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            bool ok = start.ArriveAndWait();
            MachineIdHandle handle;
            seen[i] = handle.Get();
            ok = holding.ArriveAndWait() && ok;  // every handle is held at once here
            passed[i] = ok ? 1 : 0;
        });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(passed[i], 1) << "thread " << i << " timed out at a gate";
        ASSERT_NE(seen[i], nullptr);
        EXPECT_EQ(seen[i], seen[0]) << "thread " << i;
    }
}

// Only a first part of exactly 32 characters is kept in memory: a shorter
// or longer one read from a damaged store must be asked for again.
TEST(MachineIdManager, CachesOnlyAFirstPartOfThirtyTwoCharacters) {
    MachineIdHandle handle;
    ASSERT_NE(nullptr, handle.Get());
    WideString& cached = MachineIdManagerTestAccess::Cached(*handle.Get());
    const WideString before(cached);
    for (const std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{31}, std::size_t{32}, std::size_t{33}}) {
        ASSERT_EQ(0, cached.Assign(nullptr));
        const std::u16string text(length, u'a');
        MachineIdManagerTestAccess::Cache(*handle.Get(), WideString(reinterpret_cast<const WideChar*>(text.c_str()), length));
        EXPECT_EQ(length == kFirstPartLength ? length : 0u, cached.Length()) << "length " << length;
    }
    ASSERT_EQ(0, cached.Assign(before));
}

}  // namespace
}  // namespace qor
