#include <gtest/gtest.h>

#include <clocale>
#include <string>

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
    // Beyond ASCII, Unicode letters and decimal digits stay as they are on
    // every platform; punctuation, symbols and spaces are escaped.
    {"e acute", u"caf\u00E9", u"caf\u00E9"},
    {"sharp s", u"Stra\u00DFe", u"Stra\u00DFe"},
    {"cyrillic", u"\u0416\u044F", u"\u0416\u044F"},
    {"cjk", u"\u4E2D\u6587", u"\u4E2D\u6587"},
    {"arabic indic digits", u"\u0660\u0663\u0669", u"\u0660\u0663\u0669"},
    {"guillemets and inverted question mark", u"\u00AB\u00BB\u00BF", u"%AB%BB%BF"},
    {"em dash and ideographic comma", u"\u2014\u3001", u"%14%1"},
    {"euro copyright plus minus", u"\u20AC\u00A9\u00B1", u"%AC%A9%B1"},
    {"spaces beyond ascii", u"\u00A0\u2002\u3000", u"%A0%2%0"},
    {"surrogate units one by one", u"\xD800\xDC00", u"%0%0"},
};

class UrlEncodeCases : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(UrlEncodeCases, EncodesAsTheServerExpects) {
    const EncodeCase& c = GetParam();
    WideString out;
    ASSERT_EQ(0, UrlEncodeText(out, c.input.data(), c.input.size()));
    EXPECT_EQ(c.expected, Str(out));
}

INSTANTIATE_TEST_SUITE_P(Texts, UrlEncodeCases, ::testing::ValuesIn(kCases), [](const auto& info) {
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

TEST(UrlEncode, HostLocaleDoesNotChangeTheEncoding) {
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    for (const char* locale : {"C", "C.UTF-8"}) {
        if (std::setlocale(LC_ALL, locale) == nullptr) continue;
        const std::u16string input = u"\u00E9 \u00A0";
        WideString out;
        const ResultCode r = UrlEncodeText(out, input.data(), input.size());
        std::setlocale(LC_ALL, previous.c_str());
        ASSERT_EQ(0, r) << locale;
        EXPECT_EQ(u"\u00E9%20%A0", Str(out)) << locale;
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
