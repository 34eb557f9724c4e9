// Linux: the ANSI and OEM code pages are UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "runtime/strings/TextEncoding.h"

namespace qor {
namespace {

std::string Str(const ByteString& s) { return std::string(s.Text(), s.Length()); }
std::u16string Str(const WideString& s) { return std::u16string(s.Text(), s.Length()); }

TEST(SystemCodePage, AnsiAndOemAreUtf8) {
    for (TextEncoding encoding : {TextEncoding::Ansi, TextEncoding::Oem}) {
        ByteString bytes;
        ASSERT_EQ(WideToBytes(u"caf\u00E9 \u4E2D", kToTerminator, encoding, bytes), 0);
        EXPECT_EQ(Str(bytes), "caf\xC3\xA9 \xE4\xB8\xAD");
        WideString wide;
        ASSERT_EQ(BytesToWide(bytes.Text(), bytes.Length(), encoding, wide), 0);
        EXPECT_EQ(Str(wide), u"caf\u00E9 \u4E2D");
        EXPECT_EQ(BytesToWide("\xC3", 1, encoding, wide), rc::kInvalidData);
    }
    // Encoding 1 decodes as ANSI (UTF-8 here) and encodes as ISO-8859-1.
    WideString wide;
    ASSERT_EQ(BytesToWide("\xC3\xA9", 2, TextEncoding::AnsiLatin1, wide), 0);
    EXPECT_EQ(Str(wide), u"\u00E9");
}

TEST(SystemCodePage, LongTextKeepsItsSurrogatePair) {
    std::u16string text(40000, u'a');
    text[32765] = 0xD83D;
    text[32766] = 0xDE00;
    ByteString bytes;
    ASSERT_EQ(WideToBytes(text.data(), text.size(), TextEncoding::Ansi, bytes), 0);
    const std::string expected = std::string(32765, 'a') + "\xF0\x9F\x98\x80" + std::string(40000 - 32767, 'a');
    EXPECT_TRUE(Str(bytes) == expected);
}

}  // namespace
}  // namespace qor
