// The lenient text-to-number readers for attribute values of the state file.
//
// An empty (or null) text reads as 0. Signed readers take an optional leading
// minus sign. After the sign, "0x" or "0X" followed by at least one more
// character selects hexadecimal, otherwise the digits are decimal. Digits are
// read until the first character that is not a digit of the base (letters
// count as 10 to 35); leading blanks are not skipped. A digit that would carry
// the value beyond the width's limit ends the number and the digits before it
// give the value. Limits: decimal without a sign, the largest positive value;
// hexadecimal without a sign, the full unsigned range of the width (the bits
// then read as a signed number); after a minus sign, down to the smallest
// value of the width, so every value the writer writes reads back unchanged.
#pragma once

#include <cstdint>

#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"

namespace qor {

std::int16_t ReadSigned16(const WideChar* text) noexcept;
std::int32_t ReadSigned32(const WideChar* text) noexcept;
std::int64_t ReadSigned64(const WideChar* text) noexcept;
// The full unsigned range in both bases; a text that begins with a minus
// sign gives rc::kInvalidParameter and leaves `value` unchanged.
ResultCode ReadUnsigned64(const WideChar* text, std::uint64_t& value) noexcept;

}  // namespace qor
