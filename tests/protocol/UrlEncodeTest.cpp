#include <gtest/gtest.h>

#include "protocol/TextHelpers.h"
#include "protocol/UrlEncode.h"

namespace qor {
namespace {

using test::Str;
using test::Wide;

struct EncodeCase {
    const char* name;
    std::u16string input;
    std::u16string expected;
};

// The forms the receiving server decodes: letters and digits stay, every
// other unit becomes "%" and its low 8 bits in uppercase hex, no leading zero.
const EncodeCase kCases[] = {
    {"version", u"2013.0.1", u"2013%2E0%2E1"},
    {"space", u"a b", u"a%20b"},
    {"reserved", u"A&B=C", u"A%26B%3DC"},
    {"section sign", u"\u00A7", u"%A7"},
    {"en dash keeps low byte", u"\u2013", u"%13"},
    {"tab one digit", u"\t", u"%9"},
    {"line feed", u"\n", u"%A"},
    {"hyphen underscore", u"-_", u"%2D%5F"},
    {"percent itself", u"%", u"%25"},
    {"unit zero inside", std::u16string(u"a\0b", 3), u"a%0b"},
    {"ascii letters digits", u"AZaz09", u"AZaz09"},
    {"empty", u"", u""},
};

class UrlEncodeCases : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(UrlEncodeCases, EncodesAsTheServerExpects) {
    const EncodeCase& c = GetParam();
    WideString out;
    ASSERT_EQ(0, UrlEncodeText(out, c.input.data(), c.input.size()));
    EXPECT_EQ(c.expected, Str(out));
}

INSTANTIATE_TEST_SUITE_P(Texts, UrlEncodeCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p) name += std::isalnum(*p) ? *p : '_';
                             return name;
                         });

TEST(UrlEncode, ReplacesPreviousContentsAndMayEncodeInPlace) {
    WideString text = Wide(u"x y");
    ASSERT_EQ(0, UrlEncodeText(text, text));
    EXPECT_EQ(u"x%20y", Str(text));
    ASSERT_EQ(0, UrlEncodeText(text, nullptr));
    EXPECT_EQ(u"", Str(text));
}

TEST(UrlEncode, EveryAsciiUnitOutsideLettersAndDigitsIsEscaped) {
    for (char16_t c = 0; c < 0x80; ++c) {
        WideString out;
        ASSERT_EQ(0, UrlEncodeText(out, &c, 1));
        const bool alnum = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
        EXPECT_EQ(alnum ? 1u : (c < 0x10 ? 2u : 3u), out.Length()) << "unit " << int(c);
    }
}

TEST(UrlEncode, LongTextGrowsBeyondInlineStorage) {
    std::u16string input(1000, u' ');
    WideString out;
    ASSERT_EQ(0, UrlEncodeText(out, input.data(), input.size()));
    EXPECT_EQ(3000u, out.Length());
}

}  // namespace
}  // namespace qor
