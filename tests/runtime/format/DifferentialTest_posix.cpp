// Generated integer and text conversions, compared with the C library's
// snprintf on the forms where the two sets of rules agree.
//
// Forms that deliberately differ, and are therefore not generated:
// - "+" and " " with u, o, x, X: the sign rule applies to every integer
//   conversion here ("%+u" of 5 is "+5"); C ignores both flags there.
// - "#" with o: the extra "0" is always written ("%#o" of 0 is "00").
// - a precision above 32 for integers: cut to 32 here.
// - a negative "*" width or precision: read as unsigned numbers here; C
//   left-justifies or drops the precision.
// - "0" with a text: texts are padded with blanks only.
// - a null text with a precision below 6: the first characters of "(null)"
//   here; glibc writes nothing.
// - %p: lower-case hexadecimal without "0x", zero-padded to the width.
// - %c with a width: never padded here.
// - the sizes: "l" reads 32 bits here (the Windows model), "w" with an
//   integer writes nothing, "I32" / "I64" / "I" are spellings C lacks. The
//   generator writes each size in both spellings: I64 and ll as "ll", l and
//   I32 as no size, I and z as "z".
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "FormatTestSupport.h"
#include "runtime/format/Formatter.h"

namespace qor {
namespace {

using test::Outcome;

struct Generated {
    std::string ours;
    std::string c;
};

class FormatGenerator {
public:
    explicit FormatGenerator(std::uint32_t seed) : random_(seed) {}

    std::uint32_t Below(std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random_); }
    std::uint64_t Bits64() { return (static_cast<std::uint64_t>(random_()) << 32) | random_(); }

    // Flags, width and precision; "*" parts are noted so the caller passes them.
    void Head(Generated& g, bool numeric, bool isSigned, bool octal, bool* starWidth, bool* starPrecision) {
        std::string flags;
        const char* allowed = numeric ? (isSigned ? "-+ 0#" : (octal ? "-0" : "-0#")) : "-";
        const std::size_t count = std::strlen(allowed);
        for (std::uint32_t n = Below(4); n > 0; --n) flags.push_back(allowed[Below(static_cast<std::uint32_t>(count))]);
        g.ours += flags;
        *starWidth = Below(6) == 0;
        *starPrecision = false;
        if (*starWidth) {
            g.ours += "*";
        } else if (Below(2)) {
            g.ours += std::to_string(Below(25));
        }
        switch (Below(5)) {
            case 0:
                g.ours += ".";
                break;
            case 1:
                g.ours += "." + std::to_string(Below(33));
                break;
            case 2:
                g.ours += ".*";
                *starPrecision = true;
                break;
            default:
                break;
        }
        g.c = g.ours;
    }

private:
    std::mt19937 random_;
};

// Runs one format through both engines and snprintf with the same arguments.
template <typename... A>
void Compare(const Generated& g, A... args) {
    char expected[256];
    const int n = std::snprintf(expected, sizeof(expected), g.c.c_str(), args...);
    ASSERT_GE(n, 0);
    ASSERT_LT(n, static_cast<int>(sizeof(expected)));
    const Outcome want{0, std::string(expected, static_cast<std::size_t>(n))};
    EXPECT_EQ(test::ByteEngine(g.ours.c_str(), args...), want)
        << "byte engine \"" << g.ours << "\" vs C \"" << g.c << "\"";
    EXPECT_EQ(test::WideEngine(g.ours.c_str(), args...), want)
        << "wide engine \"" << g.ours << "\" vs C \"" << g.c << "\"";
}

template <typename V>
void CompareWithStars(const Generated& g, bool starWidth, bool starPrecision, int width, int precision, V value) {
    if (starWidth && starPrecision) return Compare(g, width, precision, value);
    if (starWidth) return Compare(g, width, value);
    if (starPrecision) return Compare(g, precision, value);
    Compare(g, value);
}

TEST(FormatterDifferential, IntegersAgreeWithTheCLibrary) {
    struct Size {
        const char* ours;
        const char* c;
        int bits;  // 0: size_t
    };
    const Size sizes[] = {{"", "", 32},     {"l", "", 32},     {"I32", "", 32}, {"h", "h", 16}, {"hh", "hh", 8},
                          {"ll", "ll", 64}, {"I64", "ll", 64}, {"z", "z", 0},   {"I", "z", 0}};
    const char conversions[] = "diuoxX";
    FormatGenerator gen(20240611u);
    for (int i = 0; i < 4000; ++i) {
        const char conversion = conversions[gen.Below(6)];
        const bool isSigned = conversion == 'd' || conversion == 'i';
        const Size& size = sizes[gen.Below(sizeof(sizes) / sizeof(sizes[0]))];
        Generated g{"%", "%"};
        bool starWidth = false;
        bool starPrecision = false;
        gen.Head(g, true, isSigned, conversion == 'o', &starWidth, &starPrecision);
        g.ours += size.ours;
        g.ours += conversion;
        g.c += size.c;
        g.c += conversion;
        const int width = static_cast<int>(gen.Below(25));
        const int precision = static_cast<int>(gen.Below(33));
        // Small values, edge values and random bits in equal measure.
        std::uint64_t bits = gen.Bits64();
        switch (gen.Below(3)) {
            case 0:
                bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(gen.Below(200)) - 100);
                break;
            case 1: {
                const std::uint64_t edges[] = {0,
                                               1,
                                               0x7F,
                                               0x80,
                                               0xFF,
                                               0x7FFF,
                                               0x8000,
                                               0xFFFF,
                                               0x7FFFFFFF,
                                               0x80000000u,
                                               0xFFFFFFFFu,
                                               0x7FFFFFFFFFFFFFFFull,
                                               0x8000000000000000ull,
                                               ~0ull};
                bits = edges[gen.Below(sizeof(edges) / sizeof(edges[0]))];
                break;
            }
            default:
                break;
        }
        SCOPED_TRACE(g.ours);
        if (size.bits == 64) {
            CompareWithStars(g, starWidth, starPrecision, width, precision, static_cast<long long>(bits));
        } else if (size.bits == 0) {
            CompareWithStars(g, starWidth, starPrecision, width, precision, static_cast<std::size_t>(bits));
        } else {
            CompareWithStars(g, starWidth, starPrecision, width, precision, static_cast<int>(bits));
        }
        if (HasFailure()) break;  // one report is enough to see the fault
    }
}

TEST(FormatterDifferential, TextsAgreeWithTheCLibrary) {
    const char* texts[] = {"", "a", "abc", "hello world", "0123456789abcdefghijklmnopqrstuvwxyz", "%d%s"};
    FormatGenerator gen(7u);
    for (int i = 0; i < 2000; ++i) {
        const char* text = texts[gen.Below(sizeof(texts) / sizeof(texts[0]))];
        Generated g{"%", "%"};
        bool starWidth = false;
        bool starPrecision = false;
        gen.Head(g, false, false, false, &starWidth, &starPrecision);
        const int width = static_cast<int>(gen.Below(40));
        const int precision = static_cast<int>(gen.Below(40));
        SCOPED_TRACE(g.ours + "s");
        // The byte engine reads %s as 8-bit text, the wide engine %hs.
        Generated bytes = g;
        bytes.ours += "s";
        bytes.c += "s";
        char expected[256];
        int n = 0;
        if (starWidth && starPrecision)
            n = std::snprintf(expected, sizeof(expected), bytes.c.c_str(), width, precision, text);
        else if (starWidth)
            n = std::snprintf(expected, sizeof(expected), bytes.c.c_str(), width, text);
        else if (starPrecision)
            n = std::snprintf(expected, sizeof(expected), bytes.c.c_str(), precision, text);
        else
            n = std::snprintf(expected, sizeof(expected), bytes.c.c_str(), text);
        ASSERT_GE(n, 0);
        const Outcome want{0, std::string(expected, static_cast<std::size_t>(n))};
        const std::u16string wide = test::Widen(text);
        const std::string wideFormat = g.ours + "s";
        const std::string narrowInWide = g.ours + "hs";
        Outcome byteOut, wideOut, narrowOut;
        if (starWidth && starPrecision) {
            byteOut = test::ByteEngine(bytes.ours.c_str(), width, precision, text);
            wideOut = test::WideEngine(wideFormat.c_str(), width, precision, wide.c_str());
            narrowOut = test::WideEngine(narrowInWide.c_str(), width, precision, text);
        } else if (starWidth) {
            byteOut = test::ByteEngine(bytes.ours.c_str(), width, text);
            wideOut = test::WideEngine(wideFormat.c_str(), width, wide.c_str());
            narrowOut = test::WideEngine(narrowInWide.c_str(), width, text);
        } else if (starPrecision) {
            byteOut = test::ByteEngine(bytes.ours.c_str(), precision, text);
            wideOut = test::WideEngine(wideFormat.c_str(), precision, wide.c_str());
            narrowOut = test::WideEngine(narrowInWide.c_str(), precision, text);
        } else {
            byteOut = test::ByteEngine(bytes.ours.c_str(), text);
            wideOut = test::WideEngine(wideFormat.c_str(), wide.c_str());
            narrowOut = test::WideEngine(narrowInWide.c_str(), text);
        }
        EXPECT_EQ(byteOut, want);
        EXPECT_EQ(wideOut, want);
        EXPECT_EQ(narrowOut, want);
        if (HasFailure()) break;
    }
}

TEST(FormatterDifferential, MixedFormatsAgreeWithTheCLibrary) {
    // Literal text, "%%" and several conversions in one format.
    const char* format = "[%%] %-6d|%5.3s|%#x|%+.4i|%hhu|%llu";
    char expected[128];
    const int n =
        std::snprintf(expected, sizeof(expected), format, -12, "abcdef", 0xBEEF, 42, 300, 18446744073709551615ull);
    const Outcome want{0, std::string(expected, static_cast<std::size_t>(n))};
    EXPECT_EQ(test::ByteEngine(format, -12, "abcdef", 0xBEEF, 42, 300, 18446744073709551615ull), want);
    EXPECT_EQ(test::WideEngine(format, -12, u"abcdef", 0xBEEF, 42, 300, 18446744073709551615ull), want);
}

// The growing entry points leave their output unchanged when a text
// argument does not convert. Needs an ANSI code page that can reject bytes,
// which UTF-8 on Linux is.
TEST(FormatterUtf8Ansi, FailedConversionLeavesTheStringUnchanged) {
    WideString out;
    ASSERT_EQ(FormatWide(out, u"%s", u"kept"), 0);
    EXPECT_EQ(FormatWide(out, u"%s %hs", u"lost", "\xC3"), rc::kInvalidData);
    EXPECT_EQ(std::u16string(out.Text()), u"kept");
    const std::u16string longText(700, u'x');
    EXPECT_EQ(FormatWide(out, u"%s %hs", longText.c_str(), "\xC3"), rc::kInvalidData);
    EXPECT_EQ(std::u16string(out.Text()), u"kept");

    // The other way nothing is refused: what UTF-8 cannot hold, a lone
    // surrogate, becomes the replacement character.
    ByteString bytes;
    const char16_t lone[] = {0xDC00, 0};
    ASSERT_EQ(FormatBytes(bytes, "%ls", lone), 0);
    EXPECT_EQ(std::string(bytes.Text()), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace qor
