#include <gtest/gtest.h>

#include <unistd.h>

#include "runtime/trace/Trace.h"
#include "runtime/trace/TracePlatformCases.h"

namespace qor {
namespace {

// /dev/full opens for appending and refuses every write: the first failed
// line drops the trace, and tracing goes on costing nothing.
TEST(TraceWriteFailure, FirstFailedWriteDropsTheTrace) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    StartTrace(u"/dev/full");
    ASSERT_TRUE(TraceIsOn());
    QOR_TRACE(u"refused");
    EXPECT_FALSE(TraceIsOn());
    StopTrace();
}

}  // namespace

namespace test {

bool DebugSettingNamesAFile() { return true; }

}  // namespace test
}  // namespace qor
