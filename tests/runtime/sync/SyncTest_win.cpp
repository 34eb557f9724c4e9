// Windows only: a fault in a thread's run goes through the thread's
// exception frame to the system's unhandled-exception filter, which consults
// the process's top-level filter and ends the process with the status
// 0xFFFFFFFF.
#include <gtest/gtest.h>

#include "support/ChildProcess.h"

namespace qor {
namespace {

TEST(SyncThread, FaultInRunEndsTheProcess) {
    test::ChildProcess child;
    ASSERT_TRUE(child.Start("sync_child", {"fault"}));
    std::uint32_t code = 0;
    ASSERT_TRUE(child.Wait(30000, &code));
    EXPECT_EQ(code, 0xFFFFFFFFu);
}

// A frame that decides by itself gives the same exit status: only the
// process's own filter, which writes a byte, shows that it was asked.
TEST(SyncThread, FaultInRunReachesTheProcessFilter) {
    test::ChildProcess child;
    ASSERT_TRUE(child.Start("sync_child", {"filtered-fault"}, true));
    char marker = 0;
    ASSERT_TRUE(child.Receive(30000, &marker));
    EXPECT_EQ(marker, 'F');
    std::uint32_t code = 0;
    ASSERT_TRUE(child.Wait(30000, &code));
    EXPECT_EQ(code, 0xFFFFFFFFu);
}

}  // namespace
}  // namespace qor
