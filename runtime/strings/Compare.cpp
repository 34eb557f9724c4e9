#include "runtime/strings/Compare.h"

#include "runtime/strings/CaseMapping.h"

namespace qor {

namespace {

std::size_t LengthOf(const WideChar* text, std::size_t length) noexcept {
    if (text == nullptr) return 0;
    return length == kToTerminator ? TextLength(text) : length;
}

int Sign(unsigned a, unsigned b) noexcept { return a < b ? -1 : (a > b ? 1 : 0); }

int CompareLengths(std::size_t a, std::size_t b) noexcept { return a < b ? -1 : (a > b ? 1 : 0); }

// The byte image of a little-endian unit, as one value that orders the same.
unsigned ByteImage(WideChar unit) noexcept { return ((unit & 0xFFu) << 8) | (unit >> 8); }

WideChar Fold(WideChar unit) noexcept {
    if (unit < u'a') return unit;
    if (unit <= u'z') return static_cast<WideChar>(unit - (u'a' - u'A'));
    return UpcaseUnit(unit);
}

}  // namespace

int CompareOrdinal(const WideChar* a, std::size_t lengthA, const WideChar* b, std::size_t lengthB) noexcept {
    lengthA = LengthOf(a, lengthA);
    lengthB = LengthOf(b, lengthB);
    const std::size_t n = lengthA < lengthB ? lengthA : lengthB;
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return Sign(ByteImage(a[i]), ByteImage(b[i]));
    }
    return CompareLengths(lengthA, lengthB);
}

int CompareNoCase(const WideChar* a, std::size_t lengthA, const WideChar* b, std::size_t lengthB, bool exact) noexcept {
    lengthA = LengthOf(a, lengthA);
    lengthB = LengthOf(b, lengthB);
    const std::size_t n = lengthA < lengthB ? lengthA : lengthB;
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] == b[i]) continue;
        if (exact) return Sign(a[i], b[i]);
        const WideChar fa = Fold(a[i]);
        const WideChar fb = Fold(b[i]);
        if (fa != fb) return Sign(fa, fb);
    }
    return CompareLengths(lengthA, lengthB);
}

}  // namespace qor
