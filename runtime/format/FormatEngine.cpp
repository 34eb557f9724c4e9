// The scanning loop and the conversions, written once for both output units.
#include <cmath>
#include <cstring>
#include <type_traits>

#include "runtime/errors/AssertFailed.h"
#include "runtime/format/Formatter.h"

namespace qor {
namespace {

// Integers render into at most this many digits; a precision above it is cut.
constexpr std::uint32_t kMaxIntegerPrecision = 32;
// Floating point: 20 digits after the point at most, 31 buffered digits.
constexpr std::uint32_t kMaxFloatPrecision = 20;
constexpr int kFloatDigits = 31;

// Holds the va_list so it can be passed by pointer on every ABI.
struct Arguments {
    va_list list;
};

// The output target: the next unit to write and one past the last usable one.
template <typename Unit>
struct Output {
    Unit* next;
    Unit* end;

    ResultCode Put(Unit unit) noexcept {
        if (next == end) return rc::kInsufficientBuffer;
        *next++ = unit;
        return 0;
    }
    ResultCode Copy(const Unit* text, std::size_t count) noexcept {
        const std::size_t room = static_cast<std::size_t>(end - next);
        if (count > room) {
            std::memcpy(next, text, room * sizeof(Unit));
            next = end;
            return rc::kInsufficientBuffer;
        }
        std::memcpy(next, text, count * sizeof(Unit));
        next += count;
        return 0;
    }
    ResultCode Fill(Unit unit, std::size_t count) noexcept {
        const std::size_t room = static_cast<std::size_t>(end - next);
        const std::size_t n = count > room ? room : count;
        for (std::size_t i = 0; i < n; ++i) next[i] = unit;
        next += n;
        return count > room ? rc::kInsufficientBuffer : 0;
    }
};

template <typename Unit>
inline bool IsDigit(Unit c) noexcept {
    return c >= '0' && c <= '9';
}

// Decimal digits of a width or precision; saturates instead of wrapping.
template <typename Unit>
std::uint32_t ReadNumber(const Unit*& p) noexcept {
    std::uint64_t value = 0;
    while (IsDigit(*p)) {
        value = value * 10 + static_cast<std::uint32_t>(*p - '0');
        if (value > 0xFFFFFFFFu) value = 0xFFFFFFFFu;
        ++p;
    }
    return static_cast<std::uint32_t>(value);
}

template <typename Unit>
inline bool Starts(const Unit* p, const char* text) noexcept {
    for (; *text; ++p, ++text) {
        if (*p != static_cast<Unit>(*text)) return false;
    }
    return true;
}

// A size code counts only when at least one more character follows it.
template <typename Unit>
std::int32_t ReadSize(const Unit*& p) noexcept {
    struct Code {
        const char* text;
        std::size_t length;
        std::int32_t size;
    };
    static const Code kCodes[] = {
        {"I32", 3, kSizeI32}, {"I64", 3, kSizeI64}, {"ll", 2, kSizeLongLong}, {"hh", 2, kSizeByte}, {"l", 1, kSizeLong},
        {"h", 1, kSizeShort}, {"w", 1, kSizeWide},  {"I", 1, kSizePtr},       {"z", 1, kSizePtr},
    };
    const Unit first = *p;
    if (first != 'I' && first != 'l' && first != 'h' && first != 'w' && first != 'z') return kSizeNone;
    for (const Code& code : kCodes) {
        if (Starts(p, code.text) && p[code.length] != 0) {
            p += code.length;
            return code.size;
        }
    }
    return kSizeNone;
}

// Pads and writes one rendered field: `prefix` (sign and radix prefix) and
// `body`, as integer and floating-point rendering share it. With zero-pad the
// zeros go between prefix and body; otherwise blanks go before the prefix,
// or after the body when left-justified.
template <typename Unit>
ResultCode WriteField(Output<Unit>& out, const FormatSpec& field, bool zeroPad, const Unit* prefix,
                      std::size_t prefixLength, const Unit* body, std::size_t bodyLength) noexcept {
    const std::size_t length = prefixLength + bodyLength;
    const std::size_t pad = field.width > length ? field.width - length : 0;
    ResultCode r = 0;
    if (field.leftJustify) {
        r = out.Copy(prefix, prefixLength);
        if (r < 0) return r;
        r = out.Copy(body, bodyLength);
        if (r < 0) return r;
        return out.Fill(' ', pad);
    }
    if (zeroPad) {
        r = out.Copy(prefix, prefixLength);
        if (r < 0) return r;
        r = out.Fill('0', pad);
        if (r < 0) return r;
    } else {
        r = out.Fill(' ', pad);
        if (r < 0) return r;
        r = out.Copy(prefix, prefixLength);
        if (r < 0) return r;
    }
    return out.Copy(body, bodyLength);
}

template <typename Unit>
std::size_t SignUnit(const FormatSpec& field, bool negative, Unit* prefix) noexcept {
    if (negative) {
        prefix[0] = '-';
    } else if (field.plus) {
        prefix[0] = '+';
    } else if (field.space) {
        prefix[0] = ' ';
    } else {
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------- integers

template <typename Unit>
ResultCode WriteInteger(Output<Unit>& out, const FormatSpec& field, std::uint64_t magnitude, bool negative,
                        unsigned base) noexcept {
    const char* digitSet = field.uppercase ? "0123456789ABCDEF" : "0123456789abcdef";
    std::uint32_t precision = field.precisionGiven ? field.precision : 1;
    if (precision > kMaxIntegerPrecision) precision = kMaxIntegerPrecision;

    // Digits are produced least significant first into the tail of the buffer.
    Unit digits[kMaxIntegerPrecision];
    Unit* const digitsEnd = digits + kMaxIntegerPrecision;
    Unit* first = digitsEnd;
    for (std::uint64_t v = magnitude; v != 0; v /= base) *--first = static_cast<Unit>(digitSet[v % base]);
    while (static_cast<std::uint32_t>(digitsEnd - first) < precision) *--first = '0';

    Unit prefix[3];
    std::size_t prefixLength = SignUnit(field, negative, prefix);
    if (field.alternate) {
        if (base == 8) {
            prefix[prefixLength++] = '0';
        } else if (base == 16 && magnitude != 0) {
            prefix[prefixLength++] = '0';
            prefix[prefixLength++] = field.uppercase ? 'X' : 'x';
        }
    }
    const bool zeroPad = field.zeroPad && !field.precisionGiven;
    return WriteField(out, field, zeroPad, prefix, prefixLength, first, static_cast<std::size_t>(digitsEnd - first));
}

// Reads the integer argument of d, i, u, o, x, X by its size code.
void ReadInteger(const FormatSpec& field, bool isSigned, Arguments& args, std::uint64_t* magnitude,
                 bool* negative) noexcept {
    std::int64_t value = 0;
    std::uint64_t bits = 0;
    switch (field.size) {
        case kSizeI64:
        case kSizeLongLong:
            bits = static_cast<std::uint64_t>(va_arg(args.list, long long));
            value = static_cast<std::int64_t>(bits);
            break;
        case kSizePtr: {
            const std::size_t raw = va_arg(args.list, std::size_t);
            bits = raw;
            value = static_cast<std::int64_t>(static_cast<std::ptrdiff_t>(raw));
            break;
        }
        case kSizeByte: {
            const unsigned raw = static_cast<unsigned>(va_arg(args.list, int));
            bits = static_cast<std::uint8_t>(raw);
            value = static_cast<std::int8_t>(raw & 0xFFu);
            break;
        }
        case kSizeShort: {
            const unsigned raw = static_cast<unsigned>(va_arg(args.list, int));
            bits = static_cast<std::uint16_t>(raw);
            value = static_cast<std::int16_t>(raw & 0xFFFFu);
            break;
        }
        default: {
            const unsigned raw = static_cast<unsigned>(va_arg(args.list, int));
            bits = raw;
            value = static_cast<std::int32_t>(raw);
            break;
        }
    }
    if (isSigned && value < 0) {
        *negative = true;
        *magnitude = 0 - static_cast<std::uint64_t>(value);
    } else {
        *negative = false;
        *magnitude = isSigned ? static_cast<std::uint64_t>(value) : bits;
    }
}

// ---------------------------------------------------------- floating point

// A guard digit followed by 31 digits of the value brought into [1, 10).
struct DecimalDigits {
    char digit[kFloatDigits + 1];
    int start = 1;     // 0 once rounding has carried into the guard
    int exponent = 0;  // decimal exponent of the first digit

    // The n-th significant digit (0-based); "0" beyond the buffered digits.
    char At(int n) const noexcept {
        const int index = start + n;
        return (n < 0 || index > kFloatDigits) ? '0' : digit[index];
    }

    // Keeps `count` significant digits: adds one to the last kept digit when
    // the next one is 5 or more, carrying 9s towards the guard.
    void RoundTo(int count) noexcept {
        if (count < 0) return;
        const int next = start + count;
        if (next > kFloatDigits || digit[next] < '5') return;
        int i = next - 1;
        while (i >= 0 && digit[i] == '9') digit[i--] = '0';
        if (i < 0) return;  // cannot happen: the guard is "0" before its carry
        ++digit[i];
        if (i < start) {
            start = i;
            ++exponent;
        }
    }
};

void Decompose(long double value, DecimalDigits& d) noexcept {
    d.digit[0] = '0';
    d.start = 1;
    d.exponent = 0;
    if (value != 0) {
        while (value >= 10) {
            value /= 10;
            ++d.exponent;
        }
        while (value < 1) {
            value *= 10;
            --d.exponent;
        }
        if (value >= 10) {  // the last multiplication may round up to 10
            value /= 10;
            ++d.exponent;
        }
    }
    for (int i = 1; i <= kFloatDigits; ++i) {
        int n = static_cast<int>(value);
        if (n > 9) n = 9;
        if (n < 0) n = 0;
        d.digit[i] = static_cast<char>('0' + n);
        value = (value - n) * 10;
    }
}

// Number of units of the exponent part: letter, sign and two or three digits.
inline std::size_t ExponentLength(int exponent) noexcept { return (exponent >= 100 || exponent <= -100) ? 5 : 4; }

// Writes the body of a floating-point field: the digits, the point and the
// exponent part. Short enough to render twice: once counted, once written.
template <typename Unit>
class FloatBody {
public:
    FloatBody(const DecimalDigits& d, bool exponential, std::uint32_t decimals, bool point, bool upper) noexcept
        : d_(d), exponential_(exponential), decimals_(decimals), point_(point), upper_(upper) {}

    std::size_t Length() const noexcept {
        if (exponential_) return 1 + (point_ ? 1 : 0) + decimals_ + ExponentLength(d_.exponent);
        const std::size_t integer = d_.exponent < 0 ? 1 : static_cast<std::size_t>(d_.exponent) + 1;
        return integer + (point_ ? 1 : 0) + decimals_;
    }

    ResultCode Write(Output<Unit>& out) const noexcept {
        // Small pieces go through a stack buffer to keep the calls few.
        Unit chunk[64];
        std::size_t used = 0;
        ResultCode r = 0;
        auto put = [&](char c) -> ResultCode {
            chunk[used++] = static_cast<Unit>(c);
            if (used == sizeof(chunk) / sizeof(chunk[0])) {
                const ResultCode flushed = out.Copy(chunk, used);
                used = 0;
                return flushed;
            }
            return 0;
        };
        if (exponential_) {
            r = put(d_.At(0));
            if (r < 0) return r;
            if (point_) {
                r = put('.');
                if (r < 0) return r;
            }
            for (std::uint32_t i = 1; i <= decimals_; ++i) {
                r = put(d_.At(static_cast<int>(i)));
                if (r < 0) return r;
            }
            r = put(upper_ ? 'E' : 'e');
            if (r < 0) return r;
            int e = d_.exponent;
            r = put(e < 0 ? '-' : '+');
            if (r < 0) return r;
            if (e < 0) e = -e;
            if (e >= 100) {
                r = put(static_cast<char>('0' + e / 100));
                if (r < 0) return r;
            }
            r = put(static_cast<char>('0' + e / 10 % 10));
            if (r < 0) return r;
            r = put(static_cast<char>('0' + e % 10));
            if (r < 0) return r;
        } else {
            if (d_.exponent < 0) {
                r = put('0');
                if (r < 0) return r;
            } else {
                for (int i = 0; i <= d_.exponent; ++i) {
                    r = put(d_.At(i));
                    if (r < 0) return r;
                }
            }
            if (point_) {
                r = put('.');
                if (r < 0) return r;
            }
            for (std::uint32_t i = 1; i <= decimals_; ++i) {
                r = put(d_.At(d_.exponent + static_cast<int>(i)));
                if (r < 0) return r;
            }
        }
        return out.Copy(chunk, used);
    }

private:
    const DecimalDigits& d_;
    bool exponential_;
    std::uint32_t decimals_;
    bool point_;
    bool upper_;
};

template <typename Unit>
ResultCode WriteFloat(Output<Unit>& out, FormatSpec& field, double value) noexcept {
    field.signedExponent = 1;
    Unit prefix[1];
    if (std::isnan(value) || std::isinf(value)) {
        const bool negative = std::isinf(value) && value < 0;
        const std::size_t prefixLength = SignUnit(field, negative, prefix);
        const char* word = std::isnan(value) ? "nan" : "inf";
        const Unit body[3] = {static_cast<Unit>(word[0]), static_cast<Unit>(word[1]), static_cast<Unit>(word[2])};
        return WriteField(out, field, field.zeroPad != 0, prefix, prefixLength, body, 3);
    }
    const bool negative = value < 0;  // negative zero prints without a sign
    long double magnitude = negative ? -static_cast<long double>(value) : static_cast<long double>(value);
    const std::size_t prefixLength = SignUnit(field, negative, prefix);

    std::uint32_t precision = field.precisionGiven ? field.precision : 6;
    if (precision > kMaxFloatPrecision) precision = kMaxFloatPrecision;

    DecimalDigits d;
    Decompose(magnitude, d);
    bool exponential = false;
    std::uint32_t decimals = precision;
    const char conversion = static_cast<char>(field.conversion | 0x20);
    if (conversion == 'e') {
        d.RoundTo(1 + static_cast<int>(precision));
        exponential = true;
    } else if (conversion == 'f') {
        d.RoundTo(d.exponent + 1 + static_cast<int>(precision));
    } else {
        const int significant = precision == 0 ? 1 : static_cast<int>(precision);
        d.RoundTo(significant);
        exponential = d.exponent < -4 || (d.exponent >= significant && d.exponent > 0);
        int shown = exponential ? significant - 1 : significant - 1 - d.exponent;
        if (shown < 0) shown = 0;
        if (!field.alternate) {
            // Trailing zeros go; the digits beyond the buffer count as zeros.
            const int offset = exponential ? 0 : d.exponent;
            while (shown > 0 && d.At(offset + shown) == '0') --shown;
        }
        decimals = static_cast<std::uint32_t>(shown);
    }
    const bool point = decimals != 0 || field.alternate;

    // Zero-padding needs the length in advance; the body is rendered once.
    const FloatBody<Unit> body(d, exponential, decimals, point, field.uppercase != 0);
    const std::size_t length = prefixLength + body.Length();
    const std::size_t pad = field.width > length ? field.width - length : 0;
    ResultCode r = 0;
    if (field.leftJustify) {
        r = out.Copy(prefix, prefixLength);
        if (r < 0) return r;
        r = body.Write(out);
        if (r < 0) return r;
        return out.Fill(' ', pad);
    }
    if (field.zeroPad) {
        r = out.Copy(prefix, prefixLength);
        if (r < 0) return r;
        r = out.Fill('0', pad);
        if (r < 0) return r;
    } else {
        r = out.Fill(' ', pad);
        if (r < 0) return r;
        r = out.Copy(prefix, prefixLength);
        if (r < 0) return r;
    }
    return body.Write(out);
}

// ------------------------------------------------------------------- texts

template <typename Unit>
std::size_t BoundedLength(const Unit* text, const FormatSpec& field) noexcept {
    if (!field.precisionGiven) return TextLength(text);
    std::size_t n = 0;
    while (n < field.precision && text[n] != 0) ++n;
    return n;
}

inline std::size_t Limit(std::size_t count, const FormatSpec& field) noexcept {
    return (field.precisionGiven && field.precision < count) ? field.precision : count;
}

// A text in the output's own units, padded with blanks.
template <typename Unit>
ResultCode WritePadded(Output<Unit>& out, const FormatSpec& field, const Unit* text, std::size_t count) noexcept {
    const std::size_t pad = field.width > count ? field.width - count : 0;
    ResultCode r = 0;
    if (!field.leftJustify) {
        r = out.Fill(' ', pad);
        if (r < 0) return r;
    }
    r = out.Copy(text, count);
    if (r < 0) return r;
    return field.leftJustify ? out.Fill(' ', pad) : 0;
}

// A text converted into the output's units, padded like any other; `result`
// is the conversion's, and a failed conversion writes nothing.
template <typename Unit, typename Text>
ResultCode WriteConverted(Output<Unit>& out, const FormatSpec& field, ResultCode result, const Text& text) noexcept {
    if (result < 0) return result;
    return WritePadded(out, field, text.Text(), text.Length());
}

template <typename Unit>
ResultCode WriteNull(Output<Unit>& out, const FormatSpec& field) noexcept {
    static const Unit kNull[] = {'(', 'n', 'u', 'l', 'l', ')'};
    return WritePadded(out, field, kNull, Limit(6, field));
}

// What kind of text argument a conversion reads.
enum class TextKind { Narrow, Wide, CountedNarrow, CountedWide };

// The engine-specific half: how each kind of text reaches the output.
template <typename Unit>
struct TextWriter;

template <>
struct TextWriter<WideChar> {
    static ResultCode Narrow(Output<WideChar>& out, const FormatSpec& field, const char* text, std::size_t count,
                             TextEncoding encoding) noexcept {
        WideString converted;
        return WriteConverted(out, field, BytesToWide(text, count, encoding, converted), converted);
    }
    static ResultCode Wide(Output<WideChar>& out, const FormatSpec& field, const WideChar* text, std::size_t count,
                           TextEncoding) noexcept {
        return WritePadded(out, field, text, count);
    }
    static ResultCode CountedNarrow(Output<WideChar>& out, const FormatSpec& field, const char* text, std::size_t count,
                                    TextEncoding encoding) noexcept {
        return Narrow(out, field, text, count, encoding);
    }
};

template <>
struct TextWriter<char> {
    static ResultCode Narrow(Output<char>& out, const FormatSpec& field, const char* text, std::size_t count,
                             TextEncoding) noexcept {
        return WritePadded(out, field, text, count);
    }
    static ResultCode Wide(Output<char>& out, const FormatSpec& field, const WideChar* text, std::size_t count,
                           TextEncoding encoding) noexcept {
        ByteString converted;
        return WriteConverted(out, field, WideToBytes(text, count, encoding, converted), converted);
    }
    // Counted 8-bit texts are in the ANSI code page.
    static ResultCode CountedNarrow(Output<char>& out, const FormatSpec& field, const char* text, std::size_t count,
                                    TextEncoding encoding) noexcept {
        if (encoding == TextEncoding::Ansi) return WritePadded(out, field, text, count);
        ByteString converted;
        return WriteConverted(out, field, ConvertBytes(text, count, TextEncoding::Ansi, encoding, converted),
                              converted);
    }
};

template <typename Unit>
ResultCode WriteText(Output<Unit>& out, const FormatSpec& field, TextKind kind, Arguments& args,
                     TextEncoding encoding) noexcept {
    using Writer = TextWriter<Unit>;
    switch (kind) {
        case TextKind::Narrow: {
            const char* text = static_cast<const char*>(va_arg(args.list, const void*));
            if (text == nullptr) return WriteNull(out, field);
            return Writer::Narrow(out, field, text, BoundedLength(text, field), encoding);
        }
        case TextKind::Wide: {
            const WideChar* text = static_cast<const WideChar*>(va_arg(args.list, const void*));
            if (text == nullptr) return WriteNull(out, field);
            return Writer::Wide(out, field, text, BoundedLength(text, field), encoding);
        }
        case TextKind::CountedNarrow: {
            const auto* counted = static_cast<const CountedByteText*>(va_arg(args.list, const void*));
            if (counted == nullptr) return WriteNull(out, field);
            if (counted->length == 0) return 0;  // nothing at all, not even padding
            if (counted->buffer == nullptr) return WriteNull(out, field);
            return Writer::CountedNarrow(out, field, counted->buffer, Limit(counted->length, field), encoding);
        }
        case TextKind::CountedWide: {
            const auto* counted = static_cast<const CountedWideText*>(va_arg(args.list, const void*));
            if (counted == nullptr) return WriteNull(out, field);
            const std::size_t units = counted->length / sizeof(WideChar);
            if (units == 0) return 0;
            if (counted->buffer == nullptr) return WriteNull(out, field);
            return Writer::Wide(out, field, counted->buffer, Limit(units, field), encoding);
        }
    }
    return 0;
}

// Which text a conversion character and size read, per engine; false when
// the pair is no conversion at all in this engine.
inline bool IsWideSize(std::int32_t size) noexcept { return size == kSizeLong || size == kSizeWide; }

bool TextKindFor(WideChar, char conversion, std::int32_t size, TextKind* kind) noexcept {
    switch (conversion) {
        case 's':
            *kind = size == kSizeShort ? TextKind::Narrow : TextKind::Wide;
            return true;
        case 'Z':
            *kind = IsWideSize(size) ? TextKind::CountedWide : TextKind::CountedNarrow;
            return true;
        default:
            return false;  // S is no conversion in the wide engine
    }
}

bool TextKindFor(char, char conversion, std::int32_t size, TextKind* kind) noexcept {
    switch (conversion) {
        case 's':
            *kind = IsWideSize(size) ? TextKind::Wide : TextKind::Narrow;
            return true;
        case 'S':
            *kind = size == kSizeShort ? TextKind::Narrow : TextKind::Wide;
            return true;
        case 'Z':
            *kind = IsWideSize(size) ? TextKind::CountedWide : TextKind::CountedNarrow;
            return true;
        default:
            return false;
    }
}

// ---------------------------------------------------------------- scanning

template <typename Unit>
ResultCode Run(Output<Unit>& out, const Unit* format, Arguments& args, TextEncoding encoding) noexcept {
    const Unit* p = format;
    ResultCode r = 0;
    for (;;) {
        // Literal text up to the next "%".
        const Unit* literal = p;
        while (*p != 0 && *p != '%') ++p;
        if (p != literal) {
            r = out.Copy(literal, static_cast<std::size_t>(p - literal));
            if (r < 0) return r;
        }
        if (*p == 0) return 0;

        const Unit* percent = p++;
        FormatSpec field;
        for (;; ++p) {
            const Unit c = *p;
            if (c == '-')
                field.leftJustify = 1;
            else if (c == '+')
                field.plus = 1;
            else if (c == '0')
                field.zeroPad = 1;
            else if (c == ' ')
                field.space = 1;
            else if (c == '#')
                field.alternate = 1;
            else
                break;
        }
        if (*p == '*') {
            field.widthFromArguments = 1;
            field.width = static_cast<std::uint32_t>(va_arg(args.list, int));
            ++p;
        } else {
            field.width = ReadNumber(p);
        }
        if (*p == '.') {
            field.precisionGiven = 1;
            ++p;
            if (*p == '*') {
                field.precisionFromArguments = 1;
                field.precision = static_cast<std::uint32_t>(va_arg(args.list, int));
                ++p;
            } else {
                field.precision = ReadNumber(p);
            }
        }
        field.size = ReadSize(p);

        const std::uint32_t unit = static_cast<std::make_unsigned_t<Unit>>(*p);
        if (unit < 32 || unit > 127) {
            // No acceptable conversion: a literal "%", then go on after it.
            r = out.Put('%');
            if (r < 0) return r;
            p = percent + 1;
            continue;
        }
        const char conversion = static_cast<char>(unit);
        field.conversion = static_cast<std::uint8_t>(conversion);
        ++p;

        switch (conversion) {
            case '%':
                r = out.Put('%');
                break;
            case 'd':
            case 'i':
            case 'u':
            case 'o':
            case 'x':
            case 'X': {
                if (field.size == kSizeWide) break;  // "w" with an integer: nothing, no argument
                const bool isSigned = conversion == 'd' || conversion == 'i';
                field.uppercase = conversion == 'X';
                std::uint64_t magnitude = 0;
                bool negative = false;
                ReadInteger(field, isSigned, args, &magnitude, &negative);
                const unsigned base = conversion == 'o' ? 8 : (conversion == 'x' || conversion == 'X') ? 16 : 10;
                r = WriteInteger(out, field, magnitude, negative, base);
                break;
            }
            case 'p': {
                field.zeroPad = 1;
                const auto value = reinterpret_cast<std::uintptr_t>(va_arg(args.list, const void*));
                r = WriteInteger(out, field, static_cast<std::uint64_t>(value), false, 16);
                break;
            }
            case 'c': {
                const unsigned value = static_cast<unsigned>(va_arg(args.list, int));
                r = out.Put(static_cast<Unit>(value));
                break;
            }
            case 'e':
            case 'E':
            case 'f':
            case 'g':
            case 'G':
                field.uppercase = conversion == 'E' || conversion == 'G';
                r = WriteFloat(out, field, va_arg(args.list, double));
                break;
            default: {
                TextKind kind;
                if (TextKindFor(Unit{}, conversion, field.size, &kind)) {
                    r = WriteText(out, field, kind, args, encoding);
                } else {
                    // Unknown: everything from "%" to this character is copied unchanged.
                    r = out.Copy(percent, static_cast<std::size_t>(p - percent));
                }
                break;
            }
        }
        if (r < 0) return r;
    }
}

template <typename Unit>
ResultCode RunInto(Unit* out, std::size_t capacity, std::size_t* written, TextEncoding encoding, const Unit* format,
                   va_list list) noexcept {
    QOR_CHECK(format != nullptr && (out != nullptr || capacity == 0));
    Output<Unit> output{out, out + capacity};
    Arguments args;
    va_copy(args.list, list);
    const ResultCode r = Run(output, format, args, encoding);
    va_end(args.list);
    if (written != nullptr) *written = static_cast<std::size_t>(output.next - out);
    return r;
}

}  // namespace

ResultCode FormatWideUnits(WideChar* out, std::size_t capacity, std::size_t* written, TextEncoding byteArguments,
                           const WideChar* format, va_list args) noexcept {
    return RunInto(out, capacity, written, byteArguments, format, args);
}

ResultCode FormatByteUnits(char* out, std::size_t capacity, std::size_t* written, TextEncoding output,
                           const char* format, va_list args) noexcept {
    return RunInto(out, capacity, written, output, format, args);
}

}  // namespace qor
