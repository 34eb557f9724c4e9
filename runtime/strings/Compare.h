// Orderings of UTF-16 texts. Lengths may be kToTerminator (up to the zero).
#pragma once

#include <cstddef>

#include "runtime/strings/BasicText.h"

namespace qor {

// Compares the byte images of the texts' common length: unsigned bytes of
// little-endian units, so the low byte of a unit decides before its high
// byte (0x0100 sorts before 0x00FF). Equal there, the shorter text is
// smaller. Returns -1, 0 or 1.
int CompareOrdinal(const WideChar* a, std::size_t lengthA, const WideChar* b, std::size_t lengthB) noexcept;

// exact: unit values compared directly. Otherwise two differing units are
// both folded (below 'a' unchanged, 'a'-'z' to 'A'-'Z', beyond 'z' through
// the system's case table) and compared again by value. The first differing
// pair decides, then the length. Returns -1, 0 or 1.
int CompareNoCase(const WideChar* a, std::size_t lengthA, const WideChar* b, std::size_t lengthB,
                  bool exact = false) noexcept;

}  // namespace qor
