// The lenient number readers: bases, where digits end, and the limits.
#include <gtest/gtest.h>

#include "state/LenientNumber.h"

namespace qor::test {
namespace {

struct SignedCase {
    const char16_t* text;
    std::int64_t s16, s32, s64;
};

TEST(StateLenientNumber, SignedReadersTable) {
    const SignedCase cases[] = {
        {u"", 0, 0, 0},
        {u"-", 0, 0, 0},
        {u"12abc", 12, 12, 12},
        {u"0x10", 16, 16, 16},
        {u"0X1f", 31, 31, 31},
        {u"0x", 0, 0, 0},   // no digit after the prefix: decimal "0"
        {u"0xg", 0, 0, 0},  // hexadecimal selected, no digit of base 16
        {u" 5", 0, 0, 0},   // blanks are not skipped
        {u"-42", -42, -42, -42},
        {u"-0x10", -16, -16, -16},
        {u"32767", 32767, 32767, 32767},
        {u"32768", 3276, 32768, 32768},  // the digit that would overflow ends the number
        {u"-32768", -32768, -32768, -32768},
        {u"-32769", -3276, -32769, -32769},
        {u"0xFFFF", -1, 65535, 65535},  // hexadecimal fills the width, read as signed
        {u"0x10000", 4096, 65536, 65536},
        {u"2147483647", 21474, 2147483647LL, 2147483647LL},
        {u"2147483648", 21474, 214748364, 2147483648LL},
        {u"-2147483648", -21474, -2147483648LL, -2147483648LL},
        {u"0xFFFFFFFF", -1, -1, 4294967295LL},
        {u"9223372036854775807", 9223, 922337203, INT64_MAX},
        {u"9223372036854775808", 9223, 922337203, 922337203685477580LL},
        {u"-9223372036854775808", -9223, -922337203, INT64_MIN},
        {u"0xFFFFFFFFFFFFFFFF", -1, -1, -1},
        {u"-0x8000000000000000", -32768, -2147483648LL, INT64_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(c.text)));
        EXPECT_EQ(ReadSigned16(c.text), c.s16);
        EXPECT_EQ(ReadSigned32(c.text), c.s32);
        EXPECT_EQ(ReadSigned64(c.text), c.s64);
    }
    EXPECT_EQ(ReadSigned32(nullptr), 0);
}

TEST(StateLenientNumber, UnsignedReader) {
    struct Case {
        const char16_t* text;
        std::uint64_t value;
    };
    const Case cases[] = {
        {u"", 0},
        {u"18446744073709551615", ~0ULL},
        {u"18446744073709551616", 1844674407370955161ULL},
        {u"0xFFFFFFFFFFFFFFFF", ~0ULL},
        {u"0x1FFFFFFFFFFFFFFFF", ~0ULL >> 3},  // stops at the 17th digit
        {u"132000000000000000x", 132000000000000000ULL},
    };
    for (const auto& c : cases) {
        std::uint64_t value = 7;
        EXPECT_EQ(ReadUnsigned64(c.text, value), 0);
        EXPECT_EQ(value, c.value);
    }
    std::uint64_t value = 7;
    EXPECT_EQ(ReadUnsigned64(u"-1", value), rc::kInvalidParameter);
    EXPECT_EQ(value, 7u);
}

}  // namespace
}  // namespace qor::test
