// Windows: the C runtime counts letters beyond ASCII as letters, so they stay.
#include <gtest/gtest.h>

#include "protocol/TextHelpers.h"
#include "protocol/UrlEncode.h"

namespace qor {
namespace {

TEST(UrlEncodePlatform, LettersBeyondAsciiStay) {
    const char16_t e = u'\u00E9';
    WideString out;
    ASSERT_EQ(0, UrlEncodeText(out, &e, 1));
    EXPECT_EQ(u"\u00E9", test::Str(out));
}

}  // namespace
}  // namespace qor
