#include <gtest/gtest.h>

#include "CryptoTestSupport.h"
#include "runtime/crypto/Crc32.h"
#include "runtime/crypto/HashProvider.h"
#include "runtime/crypto/TextDigests.h"
#include "runtime/strings/TextEncoding.h"

namespace qor {
namespace {

using test::Narrow;
using test::ToHex;

TEST(TextDigests, KnownAnswersOfAsciiTexts) {
    EXPECT_EQ(Narrow(Sha1HexOfText(u"").Text()), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(Narrow(Sha1HexOfText(u"abc").Text()), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Narrow(Md5HexOfText(u"").Text()), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Narrow(Md5HexOfText(u"message digest").Text()), "f96b697d7cb7938d525a2f31aaf161d0");
    EXPECT_EQ(Crc32OfText(u"123456789"), 0xCBF43926u);
    EXPECT_EQ(Narrow(Crc32HexOfText(u"123456789").Text()), "cbf43926");
    EXPECT_EQ(Narrow(Crc32HexOfText(u"id77").Text()), "000e0152") << "leading zeros are kept";
    EXPECT_EQ(Narrow(Crc32HexOfText(u"").Text()), "00000000");
    // A count stops the text early; a null text counts as empty.
    EXPECT_EQ(Narrow(Sha1HexOfText(u"abcdef", 3).Text()), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Narrow(Md5HexOfText(nullptr).Text()), "d41d8cd98f00b204e9800998ecf8427e");
}

// A lone surrogate is digested as the code page's replacement character
// (what U+FFFD becomes), as on every system, not refused.
TEST(TextDigests, UnpairedSurrogateDigestsAsTheReplacementCharacter) {
    const WideChar lone[] = {u'a', 0xD800, u'b', 0};
    const WideChar replaced[] = {u'a', 0xFFFD, u'b', 0};
    for (auto digest : {&Sha1HexOfText, &Md5HexOfText, &Crc32HexOfText}) {
        EXPECT_EQ(Narrow(digest(lone, kToTerminator).Text()), Narrow(digest(replaced, kToTerminator).Text()));
    }
    EXPECT_EQ(Crc32OfText(lone), Crc32OfText(replaced));
}

// Texts are digested in their ANSI form, whatever that is on this system,
// never as UTF-16.
TEST(TextDigests, NonAsciiTextIsDigestedAfterConversion) {
    const WideChar* text = u"caf\u00e9 \u20ac \u4e2d";
    ByteString ansi;
    ASSERT_EQ(WideToBytes(text, kToTerminator, TextEncoding::Ansi, ansi), 0);
    Sha1HashProvider sha1;
    sha1.Update(ansi.Text(), ansi.Length());
    std::uint8_t digest[20];
    ASSERT_EQ(sha1.Final(digest, sizeof(digest)), 0);
    EXPECT_EQ(Narrow(Sha1HexOfText(text).Text()), ToHex(digest, 20));

    Md5HashProvider md5;
    md5.Update(ansi.Text(), ansi.Length());
    ASSERT_EQ(md5.Final(digest, sizeof(digest)), 0);
    EXPECT_EQ(Narrow(Md5HexOfText(text).Text()), ToHex(digest, 16));
    EXPECT_EQ(Crc32OfText(text), Crc32OfBytes(ansi.Text(), ansi.Length()));

    sha1.Init();
    sha1.Update(text, 2 * 9);
    ASSERT_EQ(sha1.Final(digest, sizeof(digest)), 0);
    EXPECT_NE(Narrow(Sha1HexOfText(text).Text()), ToHex(digest, 20));
}

}  // namespace
}  // namespace qor
