#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/CallerBuffer.h"
#include "protocol/TextHelpers.h"
#include "runtime/strings/TextEncoding.h"

namespace qor {
namespace {

struct CopyCase {
    const char* text;
    std::uint32_t bufferSize;
    ResultCode result;
    std::uint32_t required;
};

// n + 1 is always reported; the buffer is written only when it holds n + 1.
const CopyCase kCases[] = {
    {"rl.example", 10, rc::kBufferTooSmall, 11}, {"rl.example", 11, 0, 11},       {"rl.example", 64, 0, 11},
    {"rl.example", 0, rc::kBufferTooSmall, 11},  {"", 0, rc::kBufferTooSmall, 1}, {"", 1, 0, 1},
};

class CallerBufferCases : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CallerBufferCases, CopiesOnlyWhenTheTerminatorFits) {
    const CopyCase& c = GetParam();
    ByteString text;
    ASSERT_EQ(0, text.Assign(c.text));
    char buffer[64];
    std::memset(buffer, 'x', sizeof(buffer));
    std::uint32_t required = 0;
    EXPECT_EQ(c.result, CopyToCallerBuffer(text, buffer, c.bufferSize, &required));
    EXPECT_EQ(c.required, required);
    if (c.result == 0) {
        EXPECT_STREQ(c.text, buffer);
        EXPECT_EQ('x', buffer[std::strlen(c.text) + 1]) << "nothing written after the terminator";
    } else {
        EXPECT_EQ('x', buffer[0]) << "a too small buffer is not touched";
    }
    // requiredSize may be null.
    EXPECT_EQ(c.result, CopyToCallerBuffer(text, buffer, c.bufferSize, nullptr));
}

INSTANTIATE_TEST_SUITE_P(Sizes, CallerBufferCases, ::testing::ValuesIn(kCases));

TEST(CallerBuffer, NullBufferOnlyAsksForTheSize) {
    ByteString text;
    ASSERT_EQ(0, text.Assign("abc"));
    std::uint32_t required = 0;
    EXPECT_EQ(rc::kBufferTooSmall, CopyToCallerBuffer(text, nullptr, 0, &required));
    EXPECT_EQ(4u, required);
    EXPECT_EQ(rc::kInvalidParameter, CopyToCallerBuffer(text, nullptr, 4, &required));
}

TEST(CallerBuffer, SizeCountsAnsiBytesNotUnits) {
    WideString wide = test::Wide(u"h\u00E9te");
    ByteString expected;
    ASSERT_EQ(0, WideToBytes(wide.Text(), wide.Length(), TextEncoding::Ansi, expected));
    ByteString ansi;
    ASSERT_EQ(0, ToAnsiForCaller(wide, ansi));
    EXPECT_EQ(std::string(expected.Text(), expected.Length()), std::string(ansi.Text(), ansi.Length()));
    std::uint32_t required = 0;
    char buffer[16];
    EXPECT_EQ(0, CopyToCallerBuffer(ansi, buffer, sizeof(buffer), &required));
    EXPECT_EQ(expected.Length() + 1, required);
}

// Report texts make the round trip through the ANSI code page: what it
// holds arrives unchanged, what it cannot hold (a lone surrogate on every
// code page) arrives as the conversion's replacement, never as the original.
TEST(ReportTextFromCaller, RoundTripThroughTheAnsiCodePage) {
    WideString out;
    ASSERT_EQ(0, ReportTextFromCaller(u"disk full", out));
    EXPECT_EQ(u"disk full", test::Str(out));
    ASSERT_EQ(0, ReportTextFromCaller(u"", out));
    EXPECT_EQ(0u, out.Length());
    ASSERT_EQ(0, ReportTextFromCaller(u"a\xD800"
                                      u"b",
                                      out));
    const std::u16string text = test::Str(out);
    EXPECT_EQ(u'a', text.front());
    EXPECT_EQ(u'b', text.back());
    EXPECT_EQ(std::u16string::npos, text.find(u'\xD800'));
    EXPECT_EQ(rc::kInvalidParameter, ReportTextFromCaller(nullptr, out));
}

}  // namespace
}  // namespace qor
