// Digests and check values of texts, taken over the text's ANSI form (the
// terminating zero is not included) and returned as lowercase hexadecimal.
// A failed conversion to ANSI throws QorException with the conversion's result;
// so does running out of memory for the result. A null text counts as empty.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/strings/WideString.h"

namespace qor {

// 40 hexadecimal digits.
WideString Sha1HexOfText(const WideChar* text, std::size_t count = kToTerminator);
// 32 hexadecimal digits.
WideString Md5HexOfText(const WideChar* text, std::size_t count = kToTerminator);
std::uint32_t Crc32OfText(const WideChar* text, std::size_t count = kToTerminator);
// Eight hexadecimal digits, leading zeros kept.
WideString Crc32HexOfText(const WideChar* text, std::size_t count = kToTerminator);

}  // namespace qor
