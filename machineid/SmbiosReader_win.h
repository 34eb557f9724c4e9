// The two Windows readers of the SMBIOS structure table.
#pragma once

#include <cstdint>

#include "machineid/SmbiosReader.h"

namespace qor {

// Asks GetSystemFirmwareTable (looked up in kernel32 for the call) for the
// raw SMBIOS data and strips its 8-byte header.
class FirmwareTableReader final : public SmbiosReader {
public:
    std::uint32_t LoadTable(ByteString& table) noexcept override;
};

// Reads the BIOS area through the physical-memory section, finds the entry
// point there and reads the table it points to. Views are aligned to the
// system's page size.
class PhysicalMemoryReader final : public SmbiosReader {
public:
    explicit PhysicalMemoryReader(std::uint32_t pageSize) noexcept : pageSize_(pageSize) {}
    std::uint32_t LoadTable(ByteString& table) noexcept override;

private:
    std::uint32_t pageSize_;
};

}  // namespace qor
