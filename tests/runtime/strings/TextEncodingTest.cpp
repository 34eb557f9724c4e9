#include <gtest/gtest.h>

#include <string>

#include "runtime/strings/SystemCodePage.h"
#include "runtime/strings/TextEncoding.h"

namespace qor {
namespace {

std::u16string Str(const WideString& s) { return std::u16string(s.Text(), s.Length()); }
std::string Str(const ByteString& s) { return std::string(s.Text(), s.Length()); }

struct DecodeCase {
    const char* name;
    std::string bytes;
    ResultCode result;
    std::u16string text;
};

void CheckDecode(TextEncoding encoding, const DecodeCase& c) {
    SCOPED_TRACE(c.name);
    WideString out;
    ASSERT_EQ(BytesToWide(c.bytes.data(), c.bytes.size(), encoding, out), c.result);
    if (c.result >= 0) {
        EXPECT_EQ(Str(out), c.text);
    }
    // Measuring agrees with converting.
    std::size_t measured = 12345;
    EXPECT_EQ(DecodeBytes(c.bytes.data(), c.bytes.size(), encoding, nullptr, 0, &measured, nullptr), c.result);
    if (c.result >= 0) {
        EXPECT_EQ(measured, c.text.size());
    }
}

TEST(Utf8, DecodesRfc3629FormsAndRejectsMalformedOnes) {
    const DecodeCase cases[] = {
        {"empty", "", 0, u""},
        {"ascii", "Abc", 0, u"Abc"},
        {"two bytes", "\xC3\xA9", 0, u"\u00E9"},
        {"three bytes", "\xE2\x82\xAC", 0, u"\u20AC"},
        {"four bytes", "\xF0\x9F\x98\x80", 0, u"\U0001F600"},
        {"largest", "\xF4\x8F\xBF\xBF", 0, u"\U0010FFFF"},
        {"embedded zero", std::string("a\0b", 3), 0, std::u16string(u"a\0b", 3)},
        {"cut off lead", "\xC3", rc::kInvalidData, u""},
        {"cut off three", "a\xE2\x82", rc::kInvalidData, u""},
        {"overlong two", "\xC0\x80", rc::kInvalidData, u""},
        {"overlong three", "\xE0\x80\xAF", rc::kInvalidData, u""},
        {"overlong four", "\xF0\x8F\xBF\xBF", rc::kInvalidData, u""},
        {"stray continuation", "\x80", rc::kInvalidData, u""},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", rc::kInvalidData, u""},
        {"byte FF", "\xFF", rc::kInvalidData, u""},
        {"no continuation", "\xC3\x41", rc::kInvalidData, u""},
        {"encoded surrogate", "\xED\xA0\x80", rc::kInvalidData, u""},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", rc::kInvalidData, u""},
    };
    for (const DecodeCase& c : cases) CheckDecode(TextEncoding::Utf8, c);
}

TEST(Utf7, DecodesRfc2152FormsAndRejectsMalformedOnes) {
    const DecodeCase cases[] = {
        {"direct", "Hi Mom", 0, u"Hi Mom"},
        {"plus minus", "1+-1", 0, u"1+1"},
        {"rfc example ended by a direct character", "A+ImIDkQ.", 0, u"A\u2262\u0391."},
        {"closing minus consumed", "Hi Mom -+Jjo--!", 0, u"Hi Mom -\u263A-!"},
        {"ends at the end", "+ZeVnLIqe", 0, u"\u65E5\u672C\u8A9E"},
        {"surrogate pair", "+2D3eAA-", 0, u"\U0001F600"},
        {"empty shift", "a+", 0, u"a"},
        {"byte above 127", "a\xE9", rc::kInvalidData, u""},
        {"byte above 127 in a shift", "+AOk\xE9", rc::kInvalidData, u""},
        {"high surrogate then end of sequence", "+2D0-x", rc::kInvalidData, u""},
        {"text ends after a high surrogate", "+2D0", rc::kInvalidData, u""},
        {"high surrogate then plain unit", "+2D0AQQ-", rc::kInvalidData, u""},
        {"lone low surrogate", "+3gA-", rc::kInvalidData, u""},
        {"leftover bits not zero", "+AOl-", rc::kInvalidData, u""},
        {"a whole digit left over", "+AOkA-", rc::kInvalidData, u""},
    };
    for (const DecodeCase& c : cases) CheckDecode(TextEncoding::Utf7, c);
}

TEST(Utf16, CopiesLittleEndianUnits) {
    const DecodeCase cases[] = {
        {"two units", std::string("A\0\xAC\x20", 4), 0, u"A\u20AC"},
        {"pair", std::string("\x3D\xD8\x00\xDE", 4), 0, u"\U0001F600"},
        {"odd byte count", std::string("A\0B", 3), rc::kInvalidData, u""},
        {"lone high",
         std::string("\x3D\xD8"
                     "A\0",
                     4),
         rc::kInvalidData, u""},
        {"lone low", std::string("\x00\xDE", 2), rc::kInvalidData, u""},
    };
    for (const DecodeCase& c : cases) CheckDecode(TextEncoding::Utf16, c);

    // Up to the first zero unit, not the first zero byte.
    WideString out;
    ASSERT_EQ(BytesToWide(std::string("A\0B\0\0\0", 6).c_str(), kToTerminator, TextEncoding::Utf16, out), 0);
    EXPECT_EQ(Str(out), u"AB");
}

struct EncodeCase {
    const char* name;
    std::u16string text;
    std::string bytes;
};

void CheckEncode(TextEncoding encoding, const EncodeCase& c) {
    SCOPED_TRACE(c.name);
    ByteString out;
    ASSERT_EQ(WideToBytes(c.text.data(), c.text.size(), encoding, out), 0);
    EXPECT_EQ(Str(out), c.bytes);
    std::size_t measured = 0;
    ASSERT_EQ(EncodeText(c.text.data(), c.text.size(), encoding, nullptr, 0, &measured, nullptr), 0);
    EXPECT_EQ(measured, c.bytes.size());
}

TEST(Encoders, WriteTheExpectedBytes) {
    const EncodeCase latin1[] = {
        {"ascii", u"abc", "abc"},
        {"e acute", u"\u00E9", "\xE9"},
        {"euro", u"1\u20AC", "1?"},
        {"pair is one code point", u"\U0001F600", "?"},
    };
    for (const EncodeCase& c : latin1) CheckEncode(TextEncoding::AnsiLatin1, c);

    const EncodeCase utf8[] = {
        {"ascii", u"a", "a"},
        {"e acute", u"\u00E9", "\xC3\xA9"},
        {"euro", u"\u20AC", "\xE2\x82\xAC"},
        {"U+FFFF", u"\uFFFF", "\xEF\xBF\xBF"},
        {"pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
    };
    for (const EncodeCase& c : utf8) CheckEncode(TextEncoding::Utf8, c);

    const EncodeCase utf7[] = {
        {"direct", u"Hi Mom -(1,2).", "Hi Mom -(1,2)."},
        {"plus", u"a+b", "a+-b"},
        {"shift closed before a direct character", u"A\u2262\u0391.", "A+ImIDkQ-."},
        {"shift closed at the end", u"\u00E9", "+AOk-"},
        {"plus after a shift", u"\u00E9+", "+AOk-+-"},
        {"not directly written", u"a!b", "a+ACE-b"},
        {"pair", u"\U0001F600", "+2D3eAA-"},
        {"cjk", u"\u65E5\u672C\u8A9E", "+ZeVnLIqe-"},
        {"zero is direct", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
    };
    for (const EncodeCase& c : utf7) CheckEncode(TextEncoding::Utf7, c);

    CheckEncode(TextEncoding::Utf16, {"utf16", u"A\U0001F600", std::string("A\0\x3D\xD8\x00\xDE", 6)});
}

TEST(Encoders, RejectUnpairedSurrogates) {
    const std::u16string bad[] = {u"\xD800",
                                  std::u16string(u"a\xD800"
                                                 "b"),
                                  u"\xDC00", u"\xDC00\xD800"};
    const TextEncoding encodings[] = {TextEncoding::AnsiLatin1, TextEncoding::Utf7, TextEncoding::Utf8,
                                      TextEncoding::Utf16};
    for (TextEncoding encoding : encodings) {
        for (const std::u16string& text : bad) {
            SCOPED_TRACE(static_cast<int>(encoding));
            ByteString out;
            EXPECT_EQ(WideToBytes(text.data(), text.size(), encoding, out), rc::kInvalidData);
        }
    }
}

// The system code pages cannot hold an unpaired surrogate: the conversion
// gives the code page's replacement character in its place (the bytes that
// U+FFFD itself becomes), on every platform, also where a chunk ends.
TEST(SystemEncoders, ReplaceUnpairedSurrogates) {
    struct Case {
        const char* name;
        std::u16string text;
        std::u16string replaced;  // the text with U+FFFD for every unpaired unit
    };
    const std::u16string head(32765, u'a');
    const Case cases[] = {
        {"lone high", u"x\xD800y", u"x\xFFFDy"},
        {"lone high at the end", u"x\xD83D", u"x\xFFFD"},
        {"lone low", u"\xDC00y", u"\xFFFDy"},
        {"reversed pair", u"\xDE00\xD83D", u"\xFFFD\xFFFD"},
        {"lone high ends the first chunk", head + u"\xD83D" + u"b", head + u"\xFFFD" + u"b"},
        {"lone low starts the second chunk", head + u"a\xDC00" + u"b", head + u"a\xFFFD" + u"b"},
    };
    for (TextEncoding encoding : {TextEncoding::Ansi, TextEncoding::Oem}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ByteString expected, out;
            ASSERT_EQ(WideToBytes(c.replaced.data(), c.replaced.size(), encoding, expected), 0);
            ASSERT_EQ(WideToBytes(c.text.data(), c.text.size(), encoding, out), 0);
            EXPECT_TRUE(out == expected);
        }
    }
    const std::u16string lone = u"\xD800";
    EXPECT_EQ(AnsiFromWide(lone.data(), lone.size()).Length(), AnsiFromWide(u"\xFFFD").Length());
}

// Every character of the Basic Multilingual Plane (surrogates left out) and a
// few beyond survive a round trip through the library's Unicode codecs.
TEST(Encoders, UnicodeRoundTrips) {
    std::u16string all;
    for (std::uint32_t u = 0; u <= 0xFFFF; ++u) {
        if (u < 0xD800 || u > 0xDFFF) all.push_back(static_cast<char16_t>(u));
        if (u % 97 == 0) all += u"+-a\U0001F600";
    }
    for (TextEncoding encoding : {TextEncoding::Utf7, TextEncoding::Utf8, TextEncoding::Utf16}) {
        SCOPED_TRACE(static_cast<int>(encoding));
        ByteString bytes;
        ASSERT_EQ(WideToBytes(all.data(), all.size(), encoding, bytes), 0);
        WideString back;
        ASSERT_EQ(BytesToWide(bytes.Text(), bytes.Length(), encoding, back), 0);
        EXPECT_TRUE(Str(back) == all);
    }
}

// A short buffer: whole characters only, the size needed with the terminator.
TEST(Converters, StopAtTheFirstCharacterThatDoesNotFit) {
    const std::u16string text = u"a\u00E9\u20AC\U0001F600";  // 1 + 2 + 3 + 4 UTF-8 bytes
    struct Case {
        std::size_t capacity;
        ResultCode result;
        std::size_t written;
    };
    const Case encodeCases[] = {{0, rc::kInsufficientBuffer, 0},
                                {3, rc::kInsufficientBuffer, 3},
                                {5, rc::kInsufficientBuffer, 3},
                                {9, rc::kInsufficientBuffer, 6},
                                {10, 0, 10},
                                {11, 0, 10}};
    for (const Case& c : encodeCases) {
        SCOPED_TRACE(c.capacity);
        char out[16] = {};
        std::size_t written = 99;
        std::size_t needed = 0;
        EXPECT_EQ(EncodeText(text.data(), text.size(), TextEncoding::Utf8, out, c.capacity, &written, &needed),
                  c.result);
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(needed, 11u);
        EXPECT_EQ(out[c.capacity], 0);  // nothing beyond the capacity
    }
    // The surrogate pair is not split.
    const std::string bytes = "a\xF0\x9F\x98\x80";
    WideChar out[4] = {0x55, 0x55, 0x55, 0x55};
    std::size_t written = 0;
    std::size_t needed = 0;
    EXPECT_EQ(DecodeBytes(bytes.data(), bytes.size(), TextEncoding::Utf8, out, 2, &written, &needed),
              rc::kInsufficientBuffer);
    EXPECT_EQ(written, 1u);
    EXPECT_EQ(needed, 4u);
    EXPECT_EQ(out[1], 0x55);
    // Malformed input after the point where the buffer ran out still gives its code.
    EXPECT_EQ(DecodeBytes("abcd\xC3", 5, TextEncoding::Utf8, out, 2, &written, &needed), rc::kInvalidData);
}

TEST(Converters, UnknownEncodingsAndEmptyInput) {
    const TextEncoding unknown = static_cast<TextEncoding>(6);
    WideString wide;
    ByteString bytes;
    EXPECT_EQ(BytesToWide("a", 1, unknown, wide), rc::kNotAvailable);
    EXPECT_EQ(WideToBytes(u"a", 1, unknown, bytes), rc::kNotAvailable);
    EXPECT_EQ(ConvertBytes("a", 1, TextEncoding::Utf8, unknown, bytes), rc::kNotAvailable);
    EXPECT_EQ(DecodeBytes("a", 1, static_cast<TextEncoding>(0xFFFFFFFF), nullptr, 0, nullptr, nullptr),
              rc::kNotAvailable);

    // Count 0: a text of length 0 in every encoding, the system not asked.
    for (std::uint32_t e = 0; e <= 5; ++e) {
        ASSERT_EQ(BytesToWide("abc", 0, static_cast<TextEncoding>(e), wide), 0);
        EXPECT_EQ(wide.Length(), 0u);
        ASSERT_EQ(WideToBytes(u"abc", 0, static_cast<TextEncoding>(e), bytes), 0);
        EXPECT_EQ(bytes.Length(), 0u);
    }
}

TEST(Converters, ByteToByteGoesThroughUtf16) {
    ByteString out;
    ASSERT_EQ(
        ConvertBytes("caf\xC3\xA9 \xE2\x82\xAC", kToTerminator, TextEncoding::Utf8, TextEncoding::AnsiLatin1, out), 0);
    EXPECT_EQ(Str(out), "caf\xE9 ?");
    ASSERT_EQ(ConvertBytes("+AOk-", kToTerminator, TextEncoding::Utf7, TextEncoding::Utf8, out), 0);
    EXPECT_EQ(Str(out), "\xC3\xA9");
    EXPECT_EQ(ConvertBytes("\xC3", 1, TextEncoding::Utf8, TextEncoding::Utf7, out), rc::kInvalidData);
}

// Chunks of the system conversion never end between the halves of a pair.
TEST(SystemChunks, SurrogatePairsStayInOneChunk) {
    struct Case {
        std::size_t length;
        std::size_t highAt;  // index of a high surrogate, or length for none
        std::size_t chunk;
    };
    const Case cases[] = {{10, 10, 10},          {32766, 32765, 32766}, {32767, 32767, 32766}, {32767, 32765, 32765},
                          {40000, 32765, 32765}, {40000, 32764, 32766}, {40000, 32766, 32766}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length * 100000 + c.highAt);
        std::u16string text(c.length, u'a');
        if (c.highAt < c.length) text[c.highAt] = 0xD83D;
        EXPECT_EQ(NextEncodeChunk(text.data(), text.size()), c.chunk);
    }
    std::u16string text(40000, u'a');
    text[32765] = 0xD83D;
    text[32766] = 0xDE00;
    const std::size_t first = NextEncodeChunk(text.data(), text.size());
    EXPECT_EQ(first, 32765u);
    EXPECT_EQ(NextEncodeChunk(text.data() + first, text.size() - first), 7235u);
}

TEST(Converters, ThrowingAnsiForms) {
    const WideString wide = WideFromAnsi("abc");
    EXPECT_EQ(Str(wide), u"abc");
    const ByteString bytes = AnsiFromWide(u"xyz");
    EXPECT_EQ(Str(bytes), "xyz");
}

}  // namespace
}  // namespace qor
