// The library's own codecs (ISO-8859-1, UTF-7, UTF-8, UTF-16 little-endian)
// and the dispatch that sends ANSI and OEM to the system half.
#include "runtime/strings/TextEncoding.h"

#include <cstring>

#include "runtime/errors/AssertFailed.h"
#include "runtime/strings/Base64.h"
#include "runtime/strings/SystemCodePage.h"

namespace qor {

namespace {

constexpr std::size_t kMaxSize = static_cast<std::size_t>(-1);

bool IsHighSurrogate(std::uint32_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(std::uint32_t unit) noexcept { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Collects the output of one conversion. A character is written whole or
// not at all; once one does not fit, nothing more is written but counting
// goes on, so that the size needed can be reported.
template <typename Unit>
class Sink {
public:
    Sink(Unit* out, std::size_t capacity) noexcept : out_(out), capacity_(out ? capacity : 0) {}

    void Put(const Unit* units, std::size_t n) noexcept {
        if (total_ > kMaxSize - 1 - n) {
            tooLarge_ = true;
            return;
        }
        total_ += n;
        if (out_ == nullptr || full_) return;
        if (capacity_ - written_ < n) {
            full_ = true;
            return;
        }
        std::memcpy(out_ + written_, units, n * sizeof(Unit));
        written_ += n;
    }
    void Put(Unit unit) noexcept { Put(&unit, 1); }

    ResultCode Finish(std::size_t* written, std::size_t* needed) const noexcept {
        if (tooLarge_) return Fail(rc::kOutOfMemory, written);
        if (written) *written = out_ ? written_ : total_;
        if (needed) *needed = total_ + 1;
        return full_ ? rc::kInsufficientBuffer : rc::kOk;
    }
    ResultCode Fail(ResultCode r, std::size_t* written) const noexcept {
        if (written) *written = written_;
        return r;
    }

private:
    Unit* out_;
    std::size_t capacity_;
    std::size_t written_ = 0;
    std::size_t total_ = 0;
    bool full_ = false;
    bool tooLarge_ = false;
};

// Reads one code point from UTF-16 text; false for an unpaired surrogate.
bool NextCodePoint(const WideChar* text, std::size_t count, std::size_t& i, std::uint32_t& codePoint) noexcept {
    const std::uint32_t unit = text[i++];
    if (IsLowSurrogate(unit)) return false;
    if (!IsHighSurrogate(unit)) {
        codePoint = unit;
        return true;
    }
    if (i == count || !IsLowSurrogate(text[i])) return false;
    codePoint = 0x10000 + (((unit & 0x3FF) << 10) | (text[i++] & 0x3FFu));
    return true;
}

void PutCodePoint(Sink<WideChar>& sink, std::uint32_t codePoint) noexcept {
    if (codePoint <= 0xFFFF) {
        sink.Put(static_cast<WideChar>(codePoint));
        return;
    }
    const WideChar pair[2] = {static_cast<WideChar>(0xD800 | (((codePoint - 0x10000) >> 10) & 0x3FF)),
                              static_cast<WideChar>(0xDC00 | (codePoint & 0x3FF))};
    sink.Put(pair, 2);
}

// ---- ISO-8859-1 (encoding only: encoding 1 decodes with the ANSI code page) ----

// Code points beyond ISO-8859-1 become "?" (one per code point, so a
// surrogate pair gives one "?").
bool EncodeLatin1(const WideChar* text, std::size_t count, Sink<char>& sink) noexcept {
    for (std::size_t i = 0; i < count;) {
        std::uint32_t cp;
        if (!NextCodePoint(text, count, i, cp)) return false;
        sink.Put(cp < 256 ? static_cast<char>(cp) : '?');
    }
    return true;
}

// ---- UTF-8 (RFC 3629) ----

bool DecodeUtf8(const unsigned char* bytes, std::size_t count, Sink<WideChar>& sink) noexcept {
    static constexpr std::uint32_t kSmallest[4] = {0, 0x80, 0x800, 0x10000};
    for (std::size_t i = 0; i < count;) {
        const unsigned char lead = bytes[i];
        std::size_t extra;
        std::uint32_t cp;
        if (lead < 0x80) {
            sink.Put(lead);
            ++i;
            continue;
        } else if (lead < 0xC0) {
            return false;  // a continuation byte where a lead byte is due
        } else if (lead < 0xE0) {
            extra = 1;
            cp = lead & 0x1F;
        } else if (lead < 0xF0) {
            extra = 2;
            cp = lead & 0x0F;
        } else if (lead < 0xF8) {
            extra = 3;
            cp = lead & 0x07;
        } else {
            return false;  // five or more leading one bits
        }
        if (count - i - 1 < extra) return false;  // cut off by the end of the input
        for (std::size_t k = 1; k <= extra; ++k) {
            const unsigned char next = bytes[i + k];
            if ((next & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (next & 0x3F);
        }
        // Overlong forms, values beyond U+10FFFF and encoded surrogates are
        // not UTF-8; the last two would also corrupt the UTF-16 output.
        if (cp < kSmallest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        PutCodePoint(sink, cp);
        i += extra + 1;
    }
    return true;
}

// With `replaceUnpaired`, an unpaired surrogate becomes U+FFFD instead of
// failing the conversion.
bool EncodeUtf8(const WideChar* text, std::size_t count, Sink<char>& sink, bool replaceUnpaired = false) noexcept {
    for (std::size_t i = 0; i < count;) {
        std::uint32_t cp;
        if (!NextCodePoint(text, count, i, cp)) {
            if (!replaceUnpaired) return false;
            cp = 0xFFFD;  // NextCodePoint has consumed the unpaired unit only
        }
        char out[4];
        std::size_t n;
        if (cp < 0x80) {
            out[0] = static_cast<char>(cp);
            n = 1;
        } else if (cp < 0x800) {
            out[0] = static_cast<char>(0xC0 | (cp >> 6));
            out[1] = static_cast<char>(0x80 | (cp & 0x3F));
            n = 2;
        } else if (cp <= 0xFFFF) {
            out[0] = static_cast<char>(0xE0 | (cp >> 12));
            out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out[2] = static_cast<char>(0x80 | (cp & 0x3F));
            n = 3;
        } else {
            out[0] = static_cast<char>(0xF0 | (cp >> 18));
            out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out[3] = static_cast<char>(0x80 | (cp & 0x3F));
            n = 4;
        }
        sink.Put(out, n);
    }
    return true;
}

// ---- UTF-7 (RFC 2152) ----

// Characters written as themselves; "+" is written as "+-".
bool IsUtf7Direct(std::uint32_t c) noexcept {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case 0:
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '\'':
        case '(':
        case ')':
        case ',':
        case '-':
        case '.':
        case '/':
        case ':':
        case '?':
            return true;
        default:
            return false;
    }
}

bool EncodeUtf7(const WideChar* text, std::size_t count, Sink<char>& sink) noexcept {
    bool shifted = false;
    std::uint32_t bits = 0;  // pending bits of the shift sequence, fewer than 6
    unsigned pending = 0;
    char group[16];
    std::size_t n = 0;
    auto closeShift = [&]() {
        if (pending > 0) group[n++] = Base64Digit(bits << (6 - pending));
        group[n++] = '-';
        shifted = false;
        bits = 0;
        pending = 0;
    };
    for (std::size_t i = 0; i < count;) {
        const std::size_t start = i;
        std::uint32_t cp;
        if (!NextCodePoint(text, count, i, cp)) return false;
        n = 0;
        if (cp == '+' || IsUtf7Direct(cp)) {
            if (shifted) closeShift();
            group[n++] = static_cast<char>(cp);
            if (cp == '+') group[n++] = '-';
        } else {
            if (!shifted) {
                group[n++] = '+';
                shifted = true;
            }
            for (std::size_t k = start; k < i; ++k) {
                bits = (bits << 16) | text[k];
                pending += 16;
                while (pending >= 6) {
                    pending -= 6;
                    group[n++] = Base64Digit(bits >> pending);
                }
                bits &= (1u << pending) - 1;
            }
        }
        sink.Put(group, n);
    }
    if (shifted) {
        n = 0;
        closeShift();
        sink.Put(group, n);
    }
    return true;
}

bool DecodeUtf7(const unsigned char* bytes, std::size_t count, Sink<WideChar>& sink) noexcept {
    bool shifted = false;
    std::uint32_t bits = 0;
    unsigned pending = 0;
    std::uint32_t high = 0;  // a high surrogate waiting for its low half
    // A shift sequence ends cleanly when no surrogate waits and the bits left
    // over are fewer than six and all zero.
    auto endShift = [&]() {
        shifted = false;
        const bool clean = high == 0 && pending < 6 && (bits & ((1u << pending) - 1)) == 0;
        bits = 0;
        pending = 0;
        return clean;
    };
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char c = bytes[i];
        if (c >= 0x80) return false;
        if (shifted) {
            const int value = Base64DigitValue(c);
            if (value >= 0) {
                bits = (bits << 6) | static_cast<std::uint32_t>(value);
                pending += 6;
                if (pending >= 16) {
                    pending -= 16;
                    const std::uint32_t unit = (bits >> pending) & 0xFFFF;
                    bits &= (1u << pending) - 1;
                    if (high != 0) {
                        if (!IsLowSurrogate(unit)) return false;
                        const WideChar pair[2] = {static_cast<WideChar>(high), static_cast<WideChar>(unit)};
                        sink.Put(pair, 2);
                        high = 0;
                    } else if (IsHighSurrogate(unit)) {
                        high = unit;
                    } else if (IsLowSurrogate(unit)) {
                        return false;
                    } else {
                        sink.Put(static_cast<WideChar>(unit));
                    }
                }
                continue;
            }
            if (!endShift()) return false;
            if (c == '-') continue;  // the closing "-" is consumed
        }
        if (c == '+') {
            if (i + 1 < count && bytes[i + 1] == '-') {
                sink.Put(u'+');
                ++i;
            } else {
                shifted = true;
            }
            continue;
        }
        sink.Put(c);
    }
    return !shifted || endShift();
}

// ---- UTF-16 little-endian ----

bool DecodeUtf16(const unsigned char* bytes, std::size_t count, Sink<WideChar>& sink) noexcept {
    if (count % 2 != 0) return false;
    const std::size_t units = count / 2;
    auto unitAt = [&](std::size_t k) { return static_cast<std::uint32_t>(bytes[2 * k] | (bytes[2 * k + 1] << 8)); };
    for (std::size_t k = 0; k < units; ++k) {
        const std::uint32_t unit = unitAt(k);
        if (IsLowSurrogate(unit)) return false;
        if (IsHighSurrogate(unit)) {
            if (k + 1 == units || !IsLowSurrogate(unitAt(k + 1))) return false;
            const WideChar pair[2] = {static_cast<WideChar>(unit), static_cast<WideChar>(unitAt(k + 1))};
            sink.Put(pair, 2);
            ++k;
            continue;
        }
        sink.Put(static_cast<WideChar>(unit));
    }
    return true;
}

bool EncodeUtf16(const WideChar* text, std::size_t count, Sink<char>& sink) noexcept {
    for (std::size_t i = 0; i < count;) {
        const std::size_t start = i;
        std::uint32_t cp;
        if (!NextCodePoint(text, count, i, cp)) return false;
        char out[4];
        std::size_t n = 0;
        for (std::size_t k = start; k < i; ++k) {
            out[n++] = static_cast<char>(text[k] & 0xFF);
            out[n++] = static_cast<char>(text[k] >> 8);
        }
        sink.Put(out, n);
    }
    return true;
}

// Byte length of UTF-16 bytes up to the first zero unit.
std::size_t Utf16ByteLength(const char* bytes) noexcept {
    std::size_t n = 0;
    while (bytes[n] != 0 || bytes[n + 1] != 0) n += 2;
    return n;
}

}  // namespace

bool IsKnownEncoding(TextEncoding encoding) noexcept {
    return static_cast<std::uint32_t>(encoding) <= static_cast<std::uint32_t>(TextEncoding::Utf16);
}

ResultCode DecodeBytes(const char* bytes, std::size_t count, TextEncoding encoding, WideChar* out, std::size_t capacity,
                       std::size_t* written, std::size_t* needed) noexcept {
    if (!IsKnownEncoding(encoding)) return rc::kNotAvailable;
    QOR_CHECK(bytes != nullptr || count == 0 || count == kToTerminator);
    if (bytes == nullptr) {
        count = 0;
    } else if (count == kToTerminator) {
        count = encoding == TextEncoding::Utf16 ? Utf16ByteLength(bytes) : TextLength(bytes);
    }
    if (count == 0) {
        if (written) *written = 0;
        if (needed) *needed = 1;
        return rc::kOk;
    }
    if (encoding == TextEncoding::Ansi || encoding == TextEncoding::AnsiLatin1) {
        return SystemDecode(SystemCodePage::Ansi, bytes, count, out, capacity, written, needed);
    }
    if (encoding == TextEncoding::Oem) {
        return SystemDecode(SystemCodePage::Oem, bytes, count, out, capacity, written, needed);
    }
    const unsigned char* input = reinterpret_cast<const unsigned char*>(bytes);
    Sink<WideChar> sink(out, capacity);
    bool ok = false;
    switch (encoding) {
        case TextEncoding::Utf7:
            ok = DecodeUtf7(input, count, sink);
            break;
        case TextEncoding::Utf8:
            ok = DecodeUtf8(input, count, sink);
            break;
        case TextEncoding::Utf16:
            ok = DecodeUtf16(input, count, sink);
            break;
        default:
            break;
    }
    if (!ok) return sink.Fail(rc::kInvalidData, written);
    return sink.Finish(written, needed);
}

ResultCode EncodeText(const WideChar* text, std::size_t count, TextEncoding encoding, char* out, std::size_t capacity,
                      std::size_t* written, std::size_t* needed) noexcept {
    if (!IsKnownEncoding(encoding)) return rc::kNotAvailable;
    QOR_CHECK(text != nullptr || count == 0 || count == kToTerminator);
    if (text == nullptr) {
        count = 0;
    } else if (count == kToTerminator) {
        count = TextLength(text);
    }
    if (count == 0) {
        if (written) *written = 0;
        if (needed) *needed = 1;
        return rc::kOk;
    }
    if (encoding == TextEncoding::Ansi) {
        return SystemEncode(SystemCodePage::Ansi, text, count, out, capacity, written, needed);
    }
    if (encoding == TextEncoding::Oem) {
        return SystemEncode(SystemCodePage::Oem, text, count, out, capacity, written, needed);
    }
    Sink<char> sink(out, capacity);
    bool ok = false;
    switch (encoding) {
        case TextEncoding::AnsiLatin1:
            ok = EncodeLatin1(text, count, sink);
            break;
        case TextEncoding::Utf7:
            ok = EncodeUtf7(text, count, sink);
            break;
        case TextEncoding::Utf8:
            ok = EncodeUtf8(text, count, sink);
            break;
        case TextEncoding::Utf16:
            ok = EncodeUtf16(text, count, sink);
            break;
        default:
            break;
    }
    if (!ok) return sink.Fail(rc::kInvalidData, written);
    return sink.Finish(written, needed);
}

ResultCode EncodeUtf8Replacing(const WideChar* text, std::size_t count, char* out, std::size_t capacity,
                               std::size_t* written, std::size_t* needed) noexcept {
    Sink<char> sink(out, capacity);
    EncodeUtf8(text, count, sink, true);
    return sink.Finish(written, needed);
}

std::size_t NextEncodeChunk(const WideChar* text, std::size_t remaining) noexcept {
    if (remaining <= kMaxChunkUnits) return remaining;
    return IsHighSurrogate(text[kMaxChunkUnits - 1]) ? kMaxChunkUnits - 1 : kMaxChunkUnits;
}

namespace {

// Measures with `convert`, sets the length of `out` and converts into it.
template <typename Source, typename Unit, typename Text>
ResultCode ConvertInto(ResultCode (*convert)(const Source*, std::size_t, TextEncoding, Unit*, std::size_t, std::size_t*,
                                             std::size_t*) noexcept,
                       const Source* source, std::size_t count, TextEncoding encoding, Text& out) noexcept {
    std::size_t units = 0;
    ResultCode r = convert(source, count, encoding, nullptr, 0, &units, nullptr);
    if (r < 0) return r;
    r = out.SetLength(units);
    if (r < 0 || units == 0) return r;
    // The storage holds units + 1: the converter may use the terminator's
    // unit, which SetLength has already written.
    std::size_t written = 0;
    r = convert(source, count, encoding, out.Data(), units + 1, &written, nullptr);
    if (r < 0) {
        out.SetLength(0);
        return r;
    }
    return written == units ? rc::kOk : out.SetLength(written);
}

}  // namespace

ResultCode BytesToWide(const char* bytes, std::size_t count, TextEncoding encoding, WideString& out) noexcept {
    return ConvertInto(DecodeBytes, bytes, count, encoding, out);
}

ResultCode WideToBytes(const WideChar* text, std::size_t count, TextEncoding encoding, ByteString& out) noexcept {
    return ConvertInto(EncodeText, text, count, encoding, out);
}

ResultCode ConvertBytes(const char* bytes, std::size_t count, TextEncoding from, TextEncoding to,
                        ByteString& out) noexcept {
    if (!IsKnownEncoding(from) || !IsKnownEncoding(to)) return rc::kNotAvailable;
    WideString wide;
    ResultCode r = BytesToWide(bytes, count, from, wide);
    if (r < 0) return r;
    return WideToBytes(wide.Text(), wide.Length(), to, out);
}

WideString WideFromAnsi(const char* bytes, std::size_t count) {
    WideString out;
    ThrowOnFailure(BytesToWide(bytes, count, TextEncoding::Ansi, out));
    return out;
}

ByteString AnsiFromWide(const WideChar* text, std::size_t count) {
    ByteString out;
    ThrowOnFailure(WideToBytes(text, count, TextEncoding::Ansi, out));
    return out;
}

}  // namespace qor
