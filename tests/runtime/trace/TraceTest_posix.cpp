#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "runtime/trace/Trace.h"
#include "runtime/trace/TracePlatformCases.h"

namespace qor {
namespace {

// A file that may not grow (the process's file-size limit, at its size)
// refuses every write: the first failed line drops the trace, and tracing
// goes on costing nothing. The limit and the signal are restored after.
TEST(TraceWriteFailure, FirstFailedWriteDropsTheTrace) {
    char directory[] = "/tmp/qor-trace-full-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    const std::string path = std::string(directory) + "/trace.log";
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto previous = signal(SIGXFSZ, SIG_IGN);
    rlimit none = before;
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
    StartTrace(std::u16string(path.begin(), path.end()).c_str());
    const bool wasOn = TraceIsOn();
    QOR_TRACE(u"refused");
    const bool stillOn = TraceIsOn();
    StopTrace();
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, previous);
    unlink(path.c_str());
    rmdir(directory);
    EXPECT_TRUE(wasOn);
    EXPECT_FALSE(stillOn);
}

}  // namespace

namespace test {

bool DebugSettingNamesAFile() { return true; }

}  // namespace test
}  // namespace qor
