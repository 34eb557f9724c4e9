// Where the SMBIOS structure table comes from. On Windows 5.2 and later the
// system's firmware-table interface hands it out; older systems leave it in
// the BIOS area of physical memory. On POSIX systems the kernel publishes the
// raw table as a file.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/native/SystemSnapshot.h"
#include "runtime/strings/WideString.h"

namespace qor {

class SmbiosReader {
public:
    virtual ~SmbiosReader() = default;
    // Loads the structure table into `table` and answers its length in bytes;
    // 0 when nothing could be loaded.
    virtual std::uint32_t LoadTable(ByteString& table) noexcept = 0;
};

// Fills `part` with the hardware part of the table the reader loads, unless
// it already holds one computed from a UUID (40 digits). "0" is not kept as an
// answer: the next call reads the table again. Never fails: a table that
// cannot be read or holds no UUID gives "0".
void LoadHardwarePart(SmbiosReader& reader, WideString& part) noexcept;
inline bool IsHardwarePartKnown(const WideString& part) noexcept { return part.Length() >= 2; }

// Whether the system's firmware-table interface is there to ask: the version
// is known and is 5.2 or later.
bool HasFirmwareTableInterface(const SystemInfoRecord& info) noexcept;

// The reader for this system; null when memory runs out.
std::unique_ptr<SmbiosReader> CreateSmbiosReader(const SystemInfoRecord& info) noexcept;

}  // namespace qor
