#include "machineid/SmbiosReader.h"

#include "machineid/SmbiosTable.h"

namespace qor {

void LoadHardwarePart(SmbiosReader& reader, WideString& part) noexcept {
    if (IsHardwarePartKnown(part)) return;
    ByteString table;
    const std::uint32_t length = reader.LoadTable(table);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(table.Text());
    if (HardwarePartFromTable(bytes, length <= table.Length() ? length : table.Length(), part) < 0) {
        // Only memory exhaustion gets here; the identifier then ends in "-0".
        part.Assign(kNoHardwarePart);
    }
}

bool HasFirmwareTableInterface(const SystemInfoRecord& info) noexcept {
    if (info.versionKnown != 1) return false;
    return info.majorVersion > 5 || (info.majorVersion == 5 && info.minorVersion >= 2);
}

}  // namespace qor
