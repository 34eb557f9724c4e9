// Finding the SMBIOS structure table through the entry point that the BIOS
// leaves in its memory area (0xF0000 to 0xFFFFF), for systems without the
// firmware-table interface. Written over a byte window, so that the scan is
// independent of how the window was read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/strings/WideString.h"

namespace qor {

constexpr std::uint32_t kBiosAreaAddress = 0xF0000;
constexpr std::uint32_t kBiosAreaSize = 0x10000;

struct SmbiosTableLocation {
    std::uint32_t address = 0;  // physical address of the structure table
    std::uint16_t length = 0;   // its length in bytes
};

// Scans the window at 16-byte steps for the anchor "_SM_" whose entry point
// sums to 0 modulo 256 over as many bytes as its byte at offset 5 gives, and
// takes the table's length (offset 0x16) and address (offset 0x18) from it.
// Entry points that do not fit in the window are passed over.
bool FindSmbiosEntryPoint(const std::uint8_t* window, std::size_t length, SmbiosTableLocation& location) noexcept;

// Copies a table that lies inside the BIOS area from the window read at
// kBiosAreaAddress; false when any of it lies outside.
bool CopyTableFromBiosArea(const std::uint8_t* window, std::size_t windowLength, const SmbiosTableLocation& location,
                           ByteString& table) noexcept;

}  // namespace qor
