#include <gtest/gtest.h>

#include <filesystem>

#include "TestFiles.h"
#include "runtime/trace/Trace.h"

namespace qor {
namespace {

// "debug" (in any case) sends the lines to the debugger's output, so no
// file of that name appears.
TEST(TraceSetting, DebugNamesTheDebuggerOutput) {
    test::TempDir dir;
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::path(dir.Path()));
    StartTrace(u"DEBUG");
    EXPECT_TRUE(TraceIsOn());
    QOR_TRACE(u"to the debugger");
    EXPECT_TRUE(TraceIsOn());
    StopTrace();
    std::filesystem::current_path(old);
    EXPECT_FALSE(test::Exists(dir.Join(u"DEBUG")));
}

}  // namespace
}  // namespace qor
