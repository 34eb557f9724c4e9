#include <gtest/gtest.h>

#include <string>

#include "protocol/ServerAnswer.h"

namespace qor {
namespace {

int Status(const std::string& bytes) {
    return ParseHttpStatusText(reinterpret_cast<const unsigned char*>(bytes.data()),
                               static_cast<std::uint32_t>(bytes.size()));
}

TEST(ServerAnswer, StatusFromTheClientsText) {
    using namespace std::string_literals;
    const struct {
        std::string text;
        int status;
    } cases[] = {
        {"2\0"
         "0\0"
         "0\0"s,
         200},  // UTF-16, little-endian
        {"\0"
         "2\0"
         "0\0"
         "4"s,
         204},          // first byte zero: the digits sit in the odd bytes
        {"404"s, 404},  // 8-bit text
        {"2\0"
         "0\0"s,
         0},  // any other length
        {"2\0"
         "0\0"
         "0\0"
         "0\0"s,
         0},
        {""s, 0},
        {"2x0"s, 100 * 2 + 10 * ('x' - '0') + 0},  // digits are not checked
    };
    for (const auto& c : cases) EXPECT_EQ(c.status, Status(c.text)) << c.text.size();
}

TEST(ServerAnswer, ScheduleValues) {
    const struct {
        std::string answer;
        bool found;
        std::int32_t value;
    } cases[] = {
        {"NextCall=7200", true, 7200},
        {"a=1&NextCall=42&NextCall=7", true, 42},  // the first occurrence
        {"nextcall=7200", false, 0},               // case-sensitive
        {"NextCall", false, 0},
        {"", false, 0},
        {"NextCall=", true, 0},
        {"NextCall=12ab3", true, 12},
        {"NextCall=2147483647", true, 2147483647},
        {"NextCall=2147483648", true, 214748364},  // the digits that fit
        {"NextCall=99999999999", true, 999999999},
        {"NextCall=-5", true, 0},
        {"NextCall=1\xB2"
         "3",
         true, 1},  // bytes of 128 and more are no digits
        {std::string("x\0y", 3) + "NextCall=9", true, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        std::int32_t value = -1;
        EXPECT_EQ(c.found, ParseScheduleValue(c.answer.data(), c.answer.size(), "NextCall=", &value));
        if (c.found) {
            EXPECT_EQ(c.value, value);
        }
    }
}

TEST(ServerAnswer, TextStopsAtTheLimit) {
    AnswerText text;
    const std::string piece(kAnswerPieceBytes, 'n');
    for (std::size_t i = 0; i < kAnswerLimitBytes / kAnswerPieceBytes; ++i) {
        ASSERT_EQ(0, text.Append(piece.data(), piece.size()));
    }
    EXPECT_EQ(kAnswerLimitBytes, text.Bytes().Length());
    EXPECT_EQ(rc::kAnswerReadFailed, text.Append("x", 1));
}

}  // namespace
}  // namespace qor
