#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "FormatTestSupport.h"
#include "runtime/format/Formatter.h"

namespace qor {
namespace {

using test::ByteEngine;
using test::BytesInto;
using test::Narrow;
using test::Outcome;
using test::WideEngine;
using test::WideInto;
using test::Widen;

// One argument of the type the conversion reads.
struct Arg {
    enum Kind { None, Int, LongLong, Double, Pointer, Size } kind;
    long long i = 0;
    double d = 0;
    const void* p = nullptr;
};
Arg NoArg() { return {Arg::None}; }
Arg I(int v) { return {Arg::Int, v}; }
Arg LL(long long v) { return {Arg::LongLong, v}; }
Arg D(double v) { return {Arg::Double, 0, v}; }
Arg P(std::uintptr_t v) { return {Arg::Pointer, 0, 0, reinterpret_cast<const void*>(v)}; }
Arg Z(std::size_t v) { return {Arg::Size, static_cast<long long>(v)}; }

template <typename Engine>
Outcome Apply(Engine engine, const char* format, const Arg& a) {
    switch (a.kind) {
        case Arg::None:
            return engine(format);
        case Arg::Int:
            return engine(format, static_cast<int>(a.i));
        case Arg::LongLong:
            return engine(format, a.i);
        case Arg::Double:
            return engine(format, a.d);
        case Arg::Pointer:
            return engine(format, a.p);
        case Arg::Size:
            return engine(format, static_cast<std::size_t>(a.i));
    }
    return {};
}

struct Case {
    const char* format;
    Arg arg;
    const char* expected;
};

// Every case runs through both engines, which follow the same rules.
void ExpectBothEngines(const Case* cases, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const Case& c = cases[i];
        const Outcome expected{0, c.expected};
        EXPECT_EQ(Apply([](const char* f, auto... a) { return ByteEngine(f, a...); }, c.format, c.arg), expected)
            << "byte engine, format \"" << c.format << "\"";
        EXPECT_EQ(Apply([](const char* f, auto... a) { return WideEngine(f, a...); }, c.format, c.arg), expected)
            << "wide engine, format \"" << c.format << "\"";
    }
}

TEST(Formatter, Integers) {
    const Case cases[] = {
        {"%5d", I(-42), "  -42"},
        {"%-5d|", I(-42), "-42  |"},
        {"%05d", I(-42), "-0042"},
        {"%+d", I(7), "+7"},
        {"% d", I(7), " 7"},
        {"%+ d", I(7), "+7"},
        {"% 5d", I(7), "    7"},
        {"%+05d", I(3), "+0003"},
        {"%.0d", I(0), ""},
        {"%5.0d|", I(0), "     |"},
        {"%.0d", I(1), "1"},
        {"%d", I(0), "0"},
        {"%i", I(std::numeric_limits<int>::min()), "-2147483648"},
        {"%u", I(-1), "4294967295"},
        {"%08.3d", I(5), "     005"},
        {"%-08d|", I(5), "5       |"},
        {"%.40d", I(1), "00000000000000000000000000000001"},  // precision stops at 32
        {"%#o", I(8), "010"},
        {"%#o", I(0), "00"},  // octal always gets its extra "0"
        {"%#.3o", I(8), "0010"},
        {"%o", I(-1), "37777777777"},
        {"%#x", I(0), "0"},
        {"%#X", I(255), "0XFF"},
        {"%x", I(0xABCDEF), "abcdef"},
        {"%#08x", I(255), "0x0000ff"},
        {"%#8x", I(255), "    0xff"},
        {"%+u", I(5), "+5"},  // the sign rule applies to every integer conversion
        {"%08p", P(0x1234), "00001234"},
        {"%p", P(0x1234), "1234"},
        {"%-8p|", P(0xab), "ab      |"},
        {"%.6p", P(0xab), "0000ab"},
        {"%hhd", I(0x1FF), "-1"},
        {"%hhu", I(0x1FF), "255"},
        {"%hhx", I(-1), "ff"},
        {"%hd", I(0x18000), "-32768"},
        {"%hu", I(0x18000), "32768"},
        {"%ld", I(-5), "-5"},
        {"%I32d", I(-5), "-5"},
        {"%I32u", I(-5), "4294967291"},
        {"%lld", LL(std::numeric_limits<long long>::min()), "-9223372036854775808"},
        {"%I64d", LL(-1), "-1"},
        {"%I64u", LL(-1), "18446744073709551615"},
        {"%llx", LL(0x123456789ABCDEF0LL), "123456789abcdef0"},
        {"%#llo", LL(-1), "01777777777777777777777"},
        {"%zu", Z(std::numeric_limits<std::size_t>::max()),
         std::numeric_limits<std::size_t>::max() > 0xFFFFFFFFu ? "18446744073709551615" : "4294967295"},
        {"%Id", Z(static_cast<std::size_t>(-3)), "-3"},
    };
    ExpectBothEngines(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(Formatter, FloatingPoint) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"%f", D(1.5), "1.500000"},
        {"%.2f", D(0.006), "0.01"},
        {"%.2f", D(0.0006), "0.00"},
        {"%.0f", D(0.6), "1"},
        {"%.0f", D(2.5), "3"},  // halves round up
        {"%.1f", D(2.25), "2.3"},
        {"%.0f", D(0.4), "0"},
        {"%#.0f", D(5), "5."},
        {"%f", D(-0.0), "0.000000"},  // negative zero has no sign
        {"%+f", D(1), "+1.000000"},
        {"% .1f", D(1), " 1.0"},
        {"%010.2f", D(-3.14159), "-000003.14"},
        {"%-8.1f|", D(9.96), "10.0    |"},
        {"%f", D(1e20), "100000000000000000000.000000"},
        {"%.3f", D(999.9996), "1000.000"},
        {"%e", D(12345.678), "1.234568e+04"},
        {"%E", D(0.000123), "1.230000E-04"},
        {"%e", D(0), "0.000000e+00"},
        {"%.3e", D(9.9996), "1.000e+01"},  // the carry reaches the guard digit
        {"%.0e", D(5), "5e+00"},
        {"%#.0e", D(5), "5.e+00"},
        {"%e", D(1e123), "1.000000e+123"},
        {"%e", D(1e-123), "1.000000e-123"},
        {"%12.2e|", D(-1.5), "   -1.50e+00|"},
        {"%g", D(0.0001), "0.0001"},
        {"%g", D(1e-5), "1e-05"},
        {"%g", D(100000), "100000"},
        {"%g", D(1000000), "1e+06"},
        {"%g", D(999999.5), "1e+06"},  // rounding decides the form
        {"%#g", D(1), "1.00000"},
        {"%g", D(0), "0"},
        {"%g", D(1.5), "1.5"},
        {"%g", D(123456789), "1.23457e+08"},
        {"%G", D(1e-10), "1E-10"},
        {"%.0g", D(0.5), "0.5"},
        {"%.1g", D(10), "1e+01"},
        {"%.3g", D(0.00012345), "0.000123"},
        {"%f", D(-inf), "-inf"},
        {"%5f", D(nan), "  nan"},
        {"%E", D(inf), "inf"},
        {"%+e", D(inf), "+inf"},
        {"%-6g|", D(-inf), "-inf  |"},
        {"%05f", D(inf), "00inf"},                    // zero-pad applies to the words too
        {"%.30f", D(0.5), "0.50000000000000000000"},  // 20 digits at most
        {"%.25e", D(1), "1.00000000000000000000e+00"},
    };
    ExpectBothEngines(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(Formatter, LiteralPercentAndUnknownConversions) {
    const Case cases[] = {
        {"100%%", NoArg(), "100%"},
        {"abc%", NoArg(), "abc%"},  // a format ending in "%"
        {"%", NoArg(), "%"},
        {"%y", NoArg(), "%y"},
        {"%-08.3y|", NoArg(), "%-08.3y|"},
        {"%5", NoArg(), "%5"},  // no conversion character: "%" then the rest as text
        {"%\n", NoArg(), "%\n"},
        {"%-5\td", NoArg(), "%-5\td"},
        {"%l", NoArg(), "%l"},  // a size code needs one more character after it
        {"%I64", NoArg(), "%I64"},
        {"%ll", NoArg(), "%ll"},
        {"%n", NoArg(), "%n"},
        {"%Lf", NoArg(), "%Lf"},
        {"%5c|", I('A'), "A|"},  // %c is never padded
    };
    ExpectBothEngines(cases, sizeof(cases) / sizeof(cases[0]));

    // %c writes the low 8 bits (byte engine) or 16 bits (wide engine).
    EXPECT_EQ(ByteEngine("%c", 0x141), (Outcome{0, "A"}));
    WideString unit;
    ASSERT_EQ(FormatWide(unit, u"%c%c", 0x20AC, 0x10041), 0);
    EXPECT_EQ(std::u16string(unit.Text()), u"\u20ACA");

    // A byte or unit above 127 after "%" is no conversion either.
    EXPECT_EQ(ByteEngine("%\xE9x"), (Outcome{0, "%\xE9x"}));
    WideString out;
    const char16_t format[] = {u'%', 0x100, u'd', 0};
    ASSERT_EQ(FormatWide(out, format), 0);
    EXPECT_EQ(std::u16string(out.Text(), out.Length()), std::u16string(format));
}

TEST(Formatter, ArgumentsAreTakenInOrder) {
    EXPECT_EQ(ByteEngine("%wd%d", 5), (Outcome{0, "5"})) << "%wd writes nothing and takes no argument";
    EXPECT_EQ(WideEngine("[%wx]%d", 6), (Outcome{0, "[]6"}));
    EXPECT_EQ(ByteEngine("%*d|%-*d|", 5, 42, 4, 7), (Outcome{0, "   42|7   |"}));
    EXPECT_EQ(ByteEngine("%.*d", 4, 7), (Outcome{0, "0007"}));
    EXPECT_EQ(WideEngine("%*.*d", 6, 3, 7), (Outcome{0, "   007"}));
    EXPECT_EQ(ByteEngine("%*.*s|", 6, 2, "abc"), (Outcome{0, "    ab|"}));
    EXPECT_EQ(ByteEngine("%lld %d %f %s", 1LL << 40, -3, 0.25, "x"), (Outcome{0, "1099511627776 -3 0.250000 x"}));
    EXPECT_EQ(ByteEngine("%y%d", 9), (Outcome{0, "%y9"})) << "an unknown conversion takes no argument";
}

TEST(Formatter, ZeroTerminatedTexts) {
    const char* none = nullptr;
    struct TextCase {
        const char* format;
        const char* text;
        const char* expected;
    };
    const TextCase cases[] = {
        {"%s", "abc", "abc"},     {"%5s", "ab", "   ab"},       {"%-5s|", "ab", "ab   |"},
        {"%.1s", "ab", "a"},      {"%.0s|", "ab", "|"},         {"%05s", "ab", "   ab"},  // never padded with "0"
        {"%s", "", ""},           {"%3s|", "", "   |"},         {"%s", none, "(null)"},
        {"%.3s", none, "(nu"},    {"%10s", none, "    (null)"}, {"%-8s|", none, "(null)  |"},
        {"%.8s", none, "(null)"}, {"%.0s|", none, "|"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(ByteEngine(c.format, c.text), (Outcome{0, c.expected})) << "byte engine, " << c.format;
        const std::u16string wide = c.text ? Widen(c.text) : std::u16string();
        EXPECT_EQ(WideEngine(c.format, c.text ? wide.c_str() : nullptr), (Outcome{0, c.expected}))
            << "wide engine, " << c.format;
    }

    // A precision bounds the read: the array needs no terminator.
    const char unterminated[3] = {'x', 'y', 'z'};
    EXPECT_EQ(ByteEngine("%.3s", unterminated), (Outcome{0, "xyz"}));
    const char16_t wideUnterminated[2] = {u'p', u'q'};
    EXPECT_EQ(WideEngine("%.2s", wideUnterminated), (Outcome{0, "pq"}));
}

TEST(Formatter, TextsOfTheOtherWidth) {
    // Wide engine: %hs and %Z read 8-bit text in the byte-argument encoding;
    // %S is no conversion there.
    const CountedByteText counted{4, 4, "\xC3\xA9xy!"};
    EXPECT_EQ(WideInto(32, TextEncoding::Utf8, u"[%hs|%-4hs|%.2hs]", "\xC3\xA9", "ab", "abc"),
              (Outcome{0, "[\xE9|ab  |ab]"}));
    EXPECT_EQ(WideInto(32, TextEncoding::Utf8, u"%5Z|", &counted), (Outcome{0, "  \xE9xy|"}));
    EXPECT_EQ(WideInto(32, TextEncoding::Utf8, u"%S%hS%lS"), (Outcome{0, "%S%hS%lS"}));
    EXPECT_EQ(WideInto(32, TextEncoding::Utf8, u"a%hsb", "\xC3").result, rc::kInvalidData)
        << "a text that does not convert ends the call";
    EXPECT_EQ(WideInto(32, static_cast<TextEncoding>(9), u"%hs", "a").result, rc::kNotAvailable);
    EXPECT_EQ(WideInto(32, TextEncoding::Utf8, u"%hs", static_cast<const char*>(nullptr)), (Outcome{0, "(null)"}));

    // Byte engine: %ls, %S, %lS, %wZ convert UTF-16 into the output encoding;
    // %hs and %hS copy 8-bit text.
    const char16_t e[] = {0xE9, u'!', 0};
    const CountedWideText wideCounted{4, 6, e};
    EXPECT_EQ(BytesInto(32, TextEncoding::Utf8, "%ls|%S|%lS|%4wZ|%hs|%hS", e, e, e, &wideCounted, "\xE9", "\xE9"),
              (Outcome{0, "\xC3\xA9!|\xC3\xA9!|\xC3\xA9!| \xC3\xA9!|\xE9|\xE9"}));
    EXPECT_EQ(BytesInto(32, TextEncoding::AnsiLatin1, "%6ls|%.1S", e, e), (Outcome{0, "    \xE9!|\xE9"}));
    const char16_t loneSurrogate[] = {0xD800, 0};
    EXPECT_EQ(BytesInto(32, TextEncoding::Utf8, "%ls", loneSurrogate).result, rc::kInvalidData);

    // ASCII through the ANSI code page, as the growing entry points use it.
    EXPECT_EQ(WideEngine("%hs=%s", "key", u"value"), (Outcome{0, "key=value"}));
    EXPECT_EQ(ByteEngine("%ls=%s", u"key", "value"), (Outcome{0, "key=value"}));
}

TEST(Formatter, CountedTexts) {
    const CountedByteText bytes{3, 8, "abcdef"};  // no terminator after the counted part
    const CountedByteText emptyBytes{0, 8, "abc"};
    const CountedByteText noBuffer{2, 2, nullptr};
    const char16_t units[] = {u'u', u'v', u'w', u'x'};
    const CountedWideText wide{6, 8, units};
    const CountedWideText oddLength{3, 8, units};  // a half unit is dropped
    const CountedWideText emptyWide{0, 0, nullptr};

    EXPECT_EQ(WideInto(32, TextEncoding::Ansi, u"[%Z|%-5Z|%.2Z|%8Z]", &bytes, &bytes, &bytes, &emptyBytes),
              (Outcome{0, "[abc|abc  |ab|]"}))
        << "a counted text of length 0 writes nothing, not even padding";
    EXPECT_EQ(
        WideInto(32, TextEncoding::Ansi, u"[%wZ|%4wZ|%.1wZ|%wZ|%9wZ]", &wide, &wide, &wide, &oddLength, &emptyWide),
        (Outcome{0, "[uvw| uvw|u|u|]"}));
    EXPECT_EQ(BytesInto(32, TextEncoding::Ansi, "[%Z|%wZ|%3Z]", &bytes, &wide, &emptyBytes),
              (Outcome{0, "[abc|uvw|]"}));
    EXPECT_EQ(BytesInto(32, TextEncoding::Utf8, "%Z", &bytes), (Outcome{0, "abc"}));
    EXPECT_EQ(BytesInto(32, TextEncoding::Ansi, "%Z|%wZ", static_cast<const void*>(nullptr),
                        static_cast<const void*>(nullptr)),
              (Outcome{0, "(null)|(null)"}));
    EXPECT_EQ(BytesInto(32, TextEncoding::Ansi, "%Z", &noBuffer), (Outcome{0, "(null)"}));
}

TEST(Formatter, FullOutputStopsWithoutOverrun) {
    struct Bounded {
        std::uint32_t capacity;
        const char* expected;
        ResultCode result;
    };
    // "%5d|%s" of 42 and "xyz" needs 9 units and the terminator.
    const Bounded cases[] = {
        {1, "", rc::kInsufficientBuffer},
        {3, "  ", rc::kInsufficientBuffer},
        {6, "   42", rc::kInsufficientBuffer},
        {9, "   42|xy", rc::kInsufficientBuffer},
        {10, "   42|xyz", 0},
        {64, "   42|xyz", 0},
    };
    for (const Bounded& c : cases) {
        EXPECT_EQ(WideInto(c.capacity, TextEncoding::Ansi, u"%5d|%s", 42, u"xyz"), (Outcome{c.result, c.expected}))
            << "capacity " << c.capacity;
    }
    EXPECT_EQ(WideInto(0, TextEncoding::Ansi, u"abc").result, rc::kInvalidParameter);
    EXPECT_EQ(BytesInto(4, TextEncoding::Ansi, "%e", 1.0), (Outcome{rc::kInsufficientBuffer, "1.00"}));
    EXPECT_EQ(BytesInto(2, TextEncoding::Ansi, "%-6d", 1), (Outcome{rc::kInsufficientBuffer, "1 "}));
    EXPECT_EQ(BytesInto(3, TextEncoding::Ansi, "%u", 4000000000u), (Outcome{rc::kInsufficientBuffer, "400"}));
    EXPECT_EQ(BytesInto(0, TextEncoding::Ansi, "x"), (Outcome{rc::kInsufficientBuffer, ""}));
    EXPECT_EQ(BytesInto(0, TextEncoding::Ansi, ""), (Outcome{0, ""}));
    // A width far beyond the output stops at the output's end.
    EXPECT_EQ(BytesInto(8, TextEncoding::Ansi, "%4294967295d", 1).result, rc::kInsufficientBuffer);
    EXPECT_EQ(BytesInto(8, TextEncoding::Ansi, "%99999999999999999999d", 1).result, rc::kInsufficientBuffer);
    EXPECT_EQ(BytesInto(8, TextEncoding::Ansi, "%*d", -1, 1).result, rc::kInsufficientBuffer)
        << "a width from the arguments is unsigned";
}

std::u16string Repeat(char16_t unit, std::size_t count) { return std::u16string(count, unit); }

TEST(Formatter, GrowingStringsRetryWithDoubledRoom) {
    struct Growth {
        std::size_t length;
        std::size_t capacity;  // of the string that receives the text
    };
    // Up to 512 characters fit the first attempt and are assigned exactly;
    // longer texts take the temporary string of 1025, 2049... units.
    const Growth cases[] = {{0, 0},      {5, 16},      {512, 513},   {513, 1025},
                            {600, 1025}, {1024, 1025}, {1025, 2049}, {5000, 8193}};
    for (const Growth& g : cases) {
        const std::u16string text = Repeat(u'w', g.length);
        WideString out;
        ASSERT_EQ(FormatWide(out, u"%s", text.c_str()), 0) << g.length;
        EXPECT_EQ(std::u16string(out.Text(), out.Length()), text) << g.length;
        EXPECT_EQ(out.Capacity(), g.capacity) << g.length;

        const std::string bytes(g.length, 'b');
        ByteString byteOut;
        ASSERT_EQ(FormatBytes(byteOut, "%s", bytes.c_str()), 0) << g.length;
        EXPECT_EQ(std::string(byteOut.Text(), byteOut.Length()), bytes) << g.length;
        EXPECT_EQ(byteOut.Capacity(), g.capacity) << g.length;
    }

    // The result replaces the previous text.
    WideString out;
    ASSERT_EQ(FormatWide(out, u"%s", Repeat(u'a', 40).c_str()), 0);
    ASSERT_EQ(FormatWide(out, u"%d", 7), 0);
    EXPECT_EQ(std::u16string(out.Text()), u"7");
    ASSERT_EQ(FormatWide(out, u""), 0);
    EXPECT_EQ(out.Length(), 0u);
}

ResultCode Growing(WideString& buffer, const WideChar* format, ...) {
    va_list args;
    va_start(args, format);
    const ResultCode r = FormatGrowing(buffer, format, args);
    va_end(args);
    return r;
}

TEST(Formatter, GrowingBufferAndItsFixedTextWrapper) {
    WideString buffer;
    ASSERT_EQ(Growing(buffer, u"%s", Repeat(u'g', 300).c_str()), 0);
    EXPECT_EQ(buffer.Length(), 300u);
    EXPECT_EQ(buffer.Capacity(), 513u) << "256, then 512 characters of room";
    ASSERT_EQ(Growing(buffer, u"%d-%s", 5, u"x"), 0);
    EXPECT_EQ(std::u16string(buffer.Text()), u"5-x");
    EXPECT_EQ(buffer.Capacity(), 513u) << "the room starts at the current capacity";

    WideChar array[8];
    FixedText fixed{99, 8, array};
    EXPECT_EQ(FormatGrowingIntoFixedText(fixed, u"%d:%s", 1234, u"ab"), 0);
    EXPECT_EQ(std::u16string(array), u"1234:ab");
    EXPECT_EQ(fixed.length, 7u);
    EXPECT_EQ(FormatGrowingIntoFixedText(fixed, u"%d:%s", 1234, u"abc"), rc::kInsufficientBuffer);
    EXPECT_EQ(array[0], 0) << "a text that does not fit leaves an empty one";
    EXPECT_EQ(fixed.length, 0u);
    FixedText none{0, 0, array};
    EXPECT_EQ(FormatGrowingIntoFixedText(none, u"x"), rc::kInvalidParameter);

    // Longer than the first 256 characters of room.
    const std::u16string longText = Repeat(u'L', 700);
    std::u16string large(1000, u'?');
    FixedText big{0, 1000, &large[0]};
    EXPECT_EQ(FormatGrowingIntoFixedText(big, u"%s", longText.c_str()), 0);
    EXPECT_EQ(big.length, 700u);
    EXPECT_EQ(large.substr(0, 701), longText + u'\0');
}

ResultCode IntoFixed(FixedText& target, const WideChar* format, ...) {
    va_list args;
    va_start(args, format);
    const ResultCode r = FormatIntoFixedText(target, TextEncoding::Ansi, format, args);
    va_end(args);
    return r;
}

TEST(Formatter, FixedTextTarget) {
    WideChar array[6];
    FixedText fixed{0, 6, array};
    EXPECT_EQ(IntoFixed(fixed, u"%x", 0xABC), 0);
    EXPECT_EQ(std::u16string(array), u"abc");
    EXPECT_EQ(fixed.length, 3u);
    EXPECT_EQ(IntoFixed(fixed, u"%s", u"123456"), rc::kInsufficientBuffer);
    EXPECT_EQ(std::u16string(array), u"12345") << "what fits is kept and terminated";
    EXPECT_EQ(fixed.length, 5u);
}

TEST(Formatter, DirectDecimalRenderers) {
    struct Signed {
        std::int64_t value;
        const char* expected;
    };
    const Signed signedCases[] = {{0, "0"},
                                  {-1, "-1"},
                                  {36000000000LL, "36000000000"},
                                  {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
                                  {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"}};
    for (const Signed& c : signedCases) {
        WideChar out[kDecimalTextUnits];
        std::size_t length = 0;
        ASSERT_EQ(FormatSignedDecimal(c.value, out, &length), 0);
        EXPECT_EQ(Narrow(out, length), c.expected);
        EXPECT_EQ(out[length], 0);
    }
    WideChar out[kDecimalTextUnits];
    std::size_t length = 0;
    ASSERT_EQ(FormatUnsignedDecimal(std::numeric_limits<std::uint64_t>::max(), out, &length), 0);
    EXPECT_EQ(Narrow(out, length), "18446744073709551615");
    ASSERT_EQ(FormatUnsignedDecimal(0, out, &length), 0);
    EXPECT_EQ(Narrow(out, length), "0");

    WideChar small[5];
    EXPECT_EQ(FormatSignedDecimal(1234, small, &length, 5), 0);
    EXPECT_EQ(FormatSignedDecimal(-1234, small, &length, 5), rc::kInsufficientBuffer);
    EXPECT_EQ(small[0], 0);
    EXPECT_EQ(length, 0u);
}

}  // namespace
}  // namespace qor
