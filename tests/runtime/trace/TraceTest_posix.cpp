#include <gtest/gtest.h>

#include <unistd.h>

#include "runtime/trace/Trace.h"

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

// "debug" names the debugger's output only on Windows; here it is a file.
TEST(TraceSetting, DebugIsAnOrdinaryFileName) {
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    char dir[] = "/tmp/qor-trace-debug-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    ASSERT_EQ(chdir(dir), 0);
    StartTrace(u"debug");
    EXPECT_TRUE(TraceIsOn());
    QOR_TRACE(u"line");
    StopTrace();
    EXPECT_EQ(access("debug", F_OK), 0);
    unlink("debug");
    ASSERT_EQ(chdir(old), 0);
    rmdir(dir);
}

}  // namespace
}  // namespace qor
