// Base64 (RFC 4648, standard alphabet, "=" padding, no line breaks) into
// wide text, and back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/strings/WideString.h"

namespace qor {

// The digit of a 6-bit value (0..63) and the value of a digit (-1 for a
// character outside the alphabet). UTF-7's shift sequences use the same
// alphabet, so its codec shares these.
char Base64Digit(unsigned value) noexcept;
int Base64DigitValue(std::uint32_t c) noexcept;

// Characters that count bytes need: 4 x ceil(count / 3), terminator not counted.
std::size_t Base64EncodedLength(std::size_t count) noexcept;

// `capacity` counts characters without the terminator: the array must hold
// capacity + 1 units. Too small a capacity gives kInsufficientBuffer and
// writes nothing. 0 bytes write only the terminator.
ResultCode Base64Encode(const void* bytes, std::size_t count, WideChar* out, std::size_t capacity) noexcept;
ResultCode Base64EncodeToString(const void* bytes, std::size_t count, WideString& out) noexcept;

// The bytes of `count` characters of Base64 text ("=" padding optional).
// A character outside the alphabet, or a length that no encoding has, gives
// rc::kInvalidParameter and leaves `out` unchanged.
ResultCode Base64DecodeToBytes(const WideChar* text, std::size_t count, ByteString& out) noexcept;

}  // namespace qor
