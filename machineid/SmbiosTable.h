// The SMBIOS structure table and the hardware part of the machine identifier
// taken from it: the SHA-1 of the System Information structure's UUID.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"

namespace qor {

constexpr std::uint8_t kSystemInformationType = 1;
// The UUID lies at bytes 8 to 23 of the System Information structure, so a
// shorter formatted area holds none.
constexpr std::size_t kSystemUuidOffset = 8;
constexpr std::size_t kSystemUuidSize = 16;
constexpr std::size_t kSystemInformationMinLength = kSystemUuidOffset + kSystemUuidSize;

// The hardware part when no UUID could be read.
inline constexpr WideChar kNoHardwarePart[] = u"0";

// Walks the structures from offset 0 to the first one of type 1: each is a
// formatted area (type, length, handle) followed by a string set that ends
// with two zero bytes. Never reads beyond `length`: a structure whose
// formatted area runs past the table, or a System Information structure
// shorter than 24 bytes, counts as not found.
bool FindSystemUuid(const std::uint8_t* table, std::size_t length, std::uint8_t uuid[kSystemUuidSize]) noexcept;

// The hardware part of a loaded table: 40 lower-case hexadecimal digits, the
// SHA-1 of the UUID's text form, or "0" when the table holds no UUID.
ResultCode HardwarePartFromTable(const std::uint8_t* table, std::size_t length, WideString& part) noexcept;

}  // namespace qor
