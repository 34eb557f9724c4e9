// The fixed encoding of small values in streams (little-endian).
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/streams/Stream.h"
#include "runtime/strings/WideString.h"

namespace qor {

// An unsigned 32-bit count as 8 bytes, the high 4 zero; a stored count whose
// high half is not zero gives rc::kValueTooLarge.
ResultCode WriteCount(Stream& stream, std::uint32_t count) noexcept;
ResultCode ReadCount(Stream& stream, std::uint32_t* count) noexcept;
ResultCode WriteUInt64(Stream& stream, std::uint64_t value) noexcept;
ResultCode ReadUInt64(Stream& stream, std::uint64_t* value) noexcept;
// One byte, 1 or 0; any other byte read gives rc::kCrc.
ResultCode WriteBool(Stream& stream, bool value) noexcept;
ResultCode ReadBool(Stream& stream, bool* value) noexcept;
// The count of UTF-16 units, then the units, 2 bytes each, no terminator.
ResultCode WriteText(Stream& stream, const WideChar* text, std::size_t count) noexcept;
ResultCode WriteText(Stream& stream, const WideString& text) noexcept;
ResultCode ReadText(Stream& stream, WideString& text) noexcept;

}  // namespace qor
