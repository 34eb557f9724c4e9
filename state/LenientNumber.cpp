#include "state/LenientNumber.h"

namespace qor {
namespace {

int DigitValue(WideChar c) noexcept {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'z') return c - u'a' + 10;
    if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
    return 99;
}

// Reads digits of `base` at p; stops before the one that would take the
// value beyond `limit`. value * base + d stays within the limit exactly when
// value is below the limit's leading digits, or equal to them and d within
// its last digit: the test needs no division per digit, which the long EPOCH
// values of a file with many UI actions would pay for on every one. The base
// is a constant, so that the multiplication is one as well.
template <unsigned base>
std::uint64_t ReadDigits(const WideChar* p, std::uint64_t limit) noexcept {
    const std::uint64_t most = limit / base;
    const unsigned last = static_cast<unsigned>(limit % base);
    std::uint64_t value = 0;
    for (; *p != 0; ++p) {
        const unsigned d = static_cast<unsigned>(DigitValue(*p));
        if (d >= base) break;
        if (value >= most && (value > most || d > last)) break;
        value = value * base + d;
    }
    return value;
}

// Reads the base prefix and the digits at p, up to `decimalLimit` or
// `hexLimit`.
std::uint64_t ReadMagnitude(const WideChar* p, std::uint64_t decimalLimit, std::uint64_t hexLimit) noexcept {
    if (p[0] == u'0' && (p[1] == u'x' || p[1] == u'X') && p[2] != 0) return ReadDigits<16>(p + 2, hexLimit);
    return ReadDigits<10>(p, decimalLimit);
}

// W-bit signed reader; the result is the low W bits as a signed number.
std::int64_t ReadSigned(const WideChar* text, unsigned bits) noexcept {
    if (text == nullptr || *text == 0) return 0;
    const std::uint64_t largest = (1ULL << (bits - 1)) - 1;
    const std::uint64_t full = bits == 64 ? ~0ULL : (1ULL << bits) - 1;
    if (*text == u'-') {
        const std::uint64_t magnitude = ReadMagnitude(text + 1, largest + 1, largest + 1);
        return static_cast<std::int64_t>(0 - magnitude);
    }
    const std::uint64_t magnitude = ReadMagnitude(text, largest, full);
    // Hexadecimal may fill the sign bit: sign-extend the low W bits.
    if (bits < 64 && (magnitude >> (bits - 1)) != 0) return static_cast<std::int64_t>(magnitude) - (1LL << bits);
    return static_cast<std::int64_t>(magnitude);
}

}  // namespace

std::int16_t ReadSigned16(const WideChar* text) noexcept { return static_cast<std::int16_t>(ReadSigned(text, 16)); }
std::int32_t ReadSigned32(const WideChar* text) noexcept { return static_cast<std::int32_t>(ReadSigned(text, 32)); }
std::int64_t ReadSigned64(const WideChar* text) noexcept { return ReadSigned(text, 64); }

ResultCode ReadUnsigned64(const WideChar* text, std::uint64_t& value) noexcept {
    if (text == nullptr || *text == 0) {
        value = 0;
        return 0;
    }
    if (*text == u'-') return rc::kInvalidParameter;
    value = ReadMagnitude(text, ~0ULL, ~0ULL);
    return 0;
}

}  // namespace qor
