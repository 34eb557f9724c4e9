// Linux: the "C" locale classifies only ASCII, so letters beyond ASCII are
// escaped, whatever locale the host program chose for itself.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "protocol/TextHelpers.h"
#include "protocol/UrlEncode.h"

namespace qor {
namespace {

TEST(UrlEncodePlatform, LettersBeyondAsciiAreEscaped) {
    const char16_t e = u'\u00E9';
    WideString out;
    ASSERT_EQ(0, UrlEncodeText(out, &e, 1));
    EXPECT_EQ(u"%E9", test::Str(out));
}

TEST(UrlEncodePlatform, HostLocaleDoesNotChangeTheEncoding) {
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    const char16_t e = u'\u00E9';
    WideString out;
    const ResultCode r = UrlEncodeText(out, &e, 1);
    std::setlocale(LC_ALL, previous.c_str());
    ASSERT_EQ(0, r);
    EXPECT_EQ(u"%E9", test::Str(out));
}

}  // namespace
}  // namespace qor
