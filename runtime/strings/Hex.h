// Bytes as lowercase hexadecimal wide text, two digits per byte (digests).
#pragma once

#include <cstddef>

#include "runtime/strings/WideString.h"

namespace qor {

// `capacity` counts units with the terminator: 2 x count + 1 are needed;
// fewer give kInsufficientBuffer and an empty text (capacity 0 writes nothing).
ResultCode BytesToHex(const void* bytes, std::size_t count, WideChar* out, std::size_t capacity) noexcept;
ResultCode BytesToHexString(const void* bytes, std::size_t count, WideString& out) noexcept;

}  // namespace qor
