// Windows: ANSI and OEM through the system's code-page tables, in chunks.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

#include "runtime/strings/TextEncoding.h"

namespace qor {
namespace {

std::string Str(const ByteString& s) { return std::string(s.Text(), s.Length()); }
std::u16string Str(const WideString& s) { return std::u16string(s.Text(), s.Length()); }

std::string SystemAnsi(const std::u16string& text) {
    const wchar_t* w = reinterpret_cast<const wchar_t*>(text.data());
    const int n = WideCharToMultiByte(CP_ACP, 0, w, static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, w, static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

std::u16string SystemWide(const std::string& bytes) {
    const int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::u16string out(static_cast<std::size_t>(n), u'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), reinterpret_cast<wchar_t*>(&out[0]),
                        n);
    return out;
}

TEST(SystemCodePage, AnsiCodePage1252) {
    if (GetACP() != 1252) GTEST_SKIP() << "ANSI code page " << GetACP();
    ByteString bytes;
    // e acute and the euro sign are in 1252; a CJK character is not.
    ASSERT_EQ(WideToBytes(u"caf\u00E9 \u20AC \u4E2D", kToTerminator, TextEncoding::Ansi, bytes), 0);
    EXPECT_EQ(Str(bytes), "caf\xE9 \x80 ?");
    // Encoding 1 writes ISO-8859-1: no euro there.
    ASSERT_EQ(WideToBytes(u"\u00E9\u20AC", kToTerminator, TextEncoding::AnsiLatin1, bytes), 0);
    EXPECT_EQ(Str(bytes), "\xE9?");

    WideString wide;
    ASSERT_EQ(BytesToWide("caf\xE9 \x80", kToTerminator, TextEncoding::Ansi, wide), 0);
    EXPECT_EQ(Str(wide), u"caf\u00E9 \u20AC");
    ASSERT_EQ(BytesToWide("\xE9\x80", kToTerminator, TextEncoding::AnsiLatin1, wide), 0);
    EXPECT_EQ(Str(wide), u"\u00E9\u20AC");
}

TEST(SystemCodePage, OemCodePage437) {
    if (GetOEMCP() != 437) GTEST_SKIP() << "OEM code page " << GetOEMCP();
    ByteString bytes;
    ASSERT_EQ(WideToBytes(u"\u00E9", 1, TextEncoding::Oem, bytes), 0);
    EXPECT_EQ(Str(bytes), "\x82");
    WideString wide;
    ASSERT_EQ(BytesToWide("\x82", 1, TextEncoding::Oem, wide), 0);
    EXPECT_EQ(Str(wide), u"\u00E9");
}

// Texts beyond one counted string agree with the system's one-call conversion,
// and the pair at the chunk boundary is converted as a pair.
TEST(SystemCodePage, LongTextsGoInChunks) {
    std::u16string text;
    for (std::size_t i = 0; i < 40000; ++i)
        text.push_back(i % 7 == 0 ? u'\u00E9' : static_cast<char16_t>(u'a' + i % 26));
    text[32765] = 0xD83D;
    text[32766] = 0xDE00;
    ByteString bytes;
    ASSERT_EQ(WideToBytes(text.data(), text.size(), TextEncoding::Ansi, bytes), 0);
    EXPECT_TRUE(Str(bytes) == SystemAnsi(text));

    std::string ansi;
    for (std::size_t i = 0; i < 70000; ++i) ansi.push_back(i % 5 == 0 ? '\xE9' : static_cast<char>('a' + i % 26));
    WideString wide;
    ASSERT_EQ(BytesToWide(ansi.data(), ansi.size(), TextEncoding::Ansi, wide), 0);
    EXPECT_EQ(wide.Length(), SystemWide(ansi).size());
    EXPECT_TRUE(Str(wide) == SystemWide(ansi));
}

// The system writes a terminator after each chunk; an output that fits the
// text but not that terminator is still filled, and nothing is written
// beyond the capacity.
TEST(SystemCodePage, ShortAndExactBuffers) {
    char out[8];
    std::memset(out, '#', sizeof out);
    std::size_t written = 99;
    std::size_t needed = 0;
    EXPECT_EQ(EncodeText(u"abc", 3, TextEncoding::Ansi, out, 3, &written, &needed), 0);
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(std::string(out, 4), "abc#");

    EXPECT_EQ(EncodeText(u"abcd", 4, TextEncoding::Ansi, out, 3, &written, &needed), rc::kInsufficientBuffer);
    EXPECT_EQ(needed, 5u);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(out[3], '#');

    WideChar wide[5] = {u'#', u'#', u'#', u'#', u'#'};
    EXPECT_EQ(DecodeBytes("xyz", 3, TextEncoding::Ansi, wide, 3, &written, &needed), 0);
    EXPECT_EQ(std::u16string(wide, 4), u"xyz#");
    EXPECT_EQ(DecodeBytes("wxyz", 4, TextEncoding::Oem, wide, 3, &written, &needed), rc::kInsufficientBuffer);
    EXPECT_EQ(needed, 5u);
    EXPECT_EQ(wide[3], u'#');
}

}  // namespace
}  // namespace qor

namespace qor {
namespace {

// A double-byte code page: a chunk of 32766 bytes must not end after a lead
// byte. The text starts with one single-byte character, so every chunk
// boundary at an even offset would fall inside a character.
TEST(SystemCodePage, DoubleByteCharactersStayInOneChunk) {
    if (GetACP() != 932) GTEST_SKIP() << "ANSI code page " << GetACP() << ", not 932";
    std::u16string text = u"a";
    for (int i = 0; i < 40000; ++i) text.push_back(u'\u3042');
    ByteString bytes;
    ASSERT_EQ(WideToBytes(text.data(), text.size(), TextEncoding::Ansi, bytes), 0);
    EXPECT_EQ(bytes.Length(), 80001u);
    WideString back;
    ASSERT_EQ(BytesToWide(bytes.Text(), bytes.Length(), TextEncoding::Ansi, back), 0);
    EXPECT_TRUE(Str(back) == text);
}

}  // namespace
}  // namespace qor
