#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "TestFiles.h"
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
    test::TempDir dir;
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::path(dir.Path()));
    StartTrace(u"debug");
    EXPECT_TRUE(TraceIsOn());
    QOR_TRACE(u"line");
    StopTrace();
    std::filesystem::current_path(old);
    EXPECT_TRUE(test::Exists(dir.Join(u"debug")));
}

}  // namespace
}  // namespace qor
