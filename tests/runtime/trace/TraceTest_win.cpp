#include <gtest/gtest.h>

#include <filesystem>

#include "runtime/trace/Trace.h"

namespace qor {
namespace {

// "debug" (in any case) sends the lines to the debugger's output, so no
// file of that name appears.
TEST(TraceSetting, DebugNamesTheDebuggerOutput) {
    const auto old = std::filesystem::current_path();
    const auto dir = std::filesystem::temp_directory_path() / "qor-trace-debug";
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    StartTrace(u"DEBUG");
    EXPECT_TRUE(TraceIsOn());
    QOR_TRACE(u"to the debugger");
    EXPECT_TRUE(TraceIsOn());
    StopTrace();
    EXPECT_FALSE(std::filesystem::exists(dir / "DEBUG"));
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qor
