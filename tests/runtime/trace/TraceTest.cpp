#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "TestFiles.h"
#include "runtime/sync/Clock.h"
#include "runtime/trace/Trace.h"
#include "runtime/trace/TraceLines.h"
#include "runtime/trace/TracePlatformCases.h"
#include "support/ChildProcess.h"

namespace qor {
namespace {

namespace fs = std::filesystem;

std::string Narrow(const WideChar* text) {
    std::string out;
    for (; *text != 0; ++text) out.push_back(static_cast<char>(*text));
    return out;
}

// A fresh directory per test; the trace is stopped before it goes.
class TraceFile : public ::testing::Test {
protected:
    void TearDown() override { StopTrace(); }
    void Start(const fs::path& file) {
        const std::u16string text = file.u16string();
        StartTrace(reinterpret_cast<const WideChar*>(text.c_str()));
    }

    test::TempDir scratch_;
    const fs::path dir_ = fs::path(scratch_.Path());
    const fs::path file_ = dir_ / "trace.log";
};

TEST(TraceMoment, CalendarDatesAndNever) {
    struct Case {
        std::uint64_t units;
        const char* text;
    };
    const Case cases[] = {
        {0, "1601-01-01T00:00:00.0000000"},
        {kUnixEpochSystemTime, "1970-01-01T00:00:00.0000000"},
        // 2000-02-29 (a leap day of a century year) 23:59:59.9999999
        {kUnixEpochSystemTime + (951868799ull * 10000000ull) + 9999999ull, "2000-02-29T23:59:59.9999999"},
        {kUnixEpochSystemTime + 4107542400ull * 10000000ull, "2100-03-01T00:00:00.0000000"},
        {~0ull, "never"},
    };
    for (const Case& c : cases) EXPECT_EQ(Narrow(TraceMoment(c.units).text), c.text) << c.units;
}

TEST(TraceResult, EightHexadecimalDigits) {
    EXPECT_EQ(Narrow(TraceResult(0).text), "0x00000000");
    EXPECT_EQ(Narrow(TraceResult(static_cast<std::int32_t>(0xE0010058u)).text), "0xE0010058");
}

TEST_F(TraceFile, OffWithoutSettingAndNothingWritten) {
    StartTrace(nullptr);
    EXPECT_FALSE(TraceIsOn());
    StartTrace(u"");
    EXPECT_FALSE(TraceIsOn());
    QOR_TRACE(u"not written");
    EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(TraceFile, LinesCarryUtcTimeProcessAndThreadAndAreAppended) {
    {
        std::ofstream earlier(file_, std::ios::binary);
        earlier << "earlier line\n";
    }
    Start(file_);
    ASSERT_TRUE(TraceIsOn());
    const std::uint64_t before = GetSystemTimeNow();
    QOR_TRACE(u"first %d", 1);
    QOR_TRACE(u"second %s", u"text");
    StopTrace();
    EXPECT_FALSE(TraceIsOn());
    QOR_TRACE(u"after stop");

    const auto lines = test::ReadLines(file_);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "earlier line");
    const std::regex form(R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{7})Z pid=\d+ tid=\d+ (.*))");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[1], match, form)) << lines[1];
    EXPECT_EQ(match[2].str(), "first 1");
    // The stamp is this moment's, to the second at least.
    EXPECT_EQ(match[1].str().substr(0, 16), Narrow(TraceMoment(before).text).substr(0, 16));
    ASSERT_TRUE(std::regex_match(lines[2], match, form)) << lines[2];
    EXPECT_EQ(match[2].str(), "second text");
}

TEST_F(TraceFile, ControlCharactersCannotSplitALine) {
    Start(file_);
    QOR_TRACE(u"desc=\"%s\"", u"two\r\nlines\ttab\x7F");
    StopTrace();
    const auto lines = test::ReadLines(file_);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(R"(desc="two\x0D\x0Alines\x09tab\x7F")"), std::string::npos) << lines[0];
}

TEST_F(TraceFile, FileThatCannotBeOpenedLeavesTheTraceOff) {
    Start(dir_ / "missing-directory" / "trace.log");
    EXPECT_FALSE(TraceIsOn());
    QOR_TRACE(u"dropped");
    Start(dir_);  // a directory is no file
    EXPECT_FALSE(TraceIsOn());
    EXPECT_FALSE(fs::exists(dir_ / "missing-directory"));
}

// "debug" sends the lines to the debugger on Windows; elsewhere it is a
// file in the current directory.
TEST_F(TraceFile, DebugSettingIsTheDebuggerOnlyOnWindows) {
    const fs::path old = fs::current_path();
    fs::current_path(dir_);
    StartTrace(u"debug");
    EXPECT_TRUE(TraceIsOn());
    QOR_TRACE(u"a line");
    EXPECT_TRUE(TraceIsOn());
    StopTrace();
    fs::current_path(old);
    EXPECT_EQ(fs::exists(dir_ / "debug"), test::DebugSettingNamesAFile());
}

TEST_F(TraceFile, TwoProcessesTracingIntoOneFileWriteOnlyWholeLines) {
    constexpr int kLines = 2000;
    Start(file_);
    ASSERT_TRUE(TraceIsOn());
    test::ChildProcess child;
    ASSERT_TRUE(child.Start("trace_child", {file_.u8string(), "child", std::to_string(kLines)}));
    test::WriteNumberedLines("parent", kLines);
    std::uint32_t exitCode = 1;
    ASSERT_TRUE(child.Wait(60000, &exitCode));
    EXPECT_EQ(exitCode, 0u);
    StopTrace();

    const std::regex form(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{7}Z pid=\d+ tid=\d+ line (parent|child) (\d+) (p+))");
    int next[2] = {0, 0};
    for (const std::string& line : test::ReadLines(file_)) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, form)) << line.substr(0, 120);
        ASSERT_EQ(match[3].length(), static_cast<long>(test::kPayload.size()));
        // Each writer's lines arrive complete and in its own order.
        int& expected = next[match[1].str() == "child" ? 1 : 0];
        ASSERT_EQ(std::stoi(match[2].str()), expected);
        ++expected;
    }
    EXPECT_EQ(next[0], kLines);
    EXPECT_EQ(next[1], kLines);
}

}  // namespace
}  // namespace qor
