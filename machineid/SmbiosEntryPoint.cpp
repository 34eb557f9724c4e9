#include "machineid/SmbiosEntryPoint.h"

namespace qor {
namespace {

constexpr std::size_t kScanStep = 16;
constexpr std::size_t kLengthByte = 5;
constexpr std::size_t kTableLengthOffset = 0x16;
constexpr std::size_t kTableAddressOffset = 0x18;
// The entry point up to the end of the table address.
constexpr std::size_t kFieldsRead = kTableAddressOffset + 4;

bool IsAnchor(const std::uint8_t* p) noexcept { return p[0] == '_' && p[1] == 'S' && p[2] == 'M' && p[3] == '_'; }

bool ChecksumPasses(const std::uint8_t* p, std::size_t count) noexcept {
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum = static_cast<std::uint8_t>(sum + p[i]);
    return sum == 0;
}

}  // namespace

bool FindSmbiosEntryPoint(const std::uint8_t* window, std::size_t length, SmbiosTableLocation& location) noexcept {
    if (window == nullptr) return false;
    for (std::size_t offset = 0; offset + kFieldsRead <= length; offset += kScanStep) {
        const std::uint8_t* p = window + offset;
        if (!IsAnchor(p)) continue;
        const std::size_t checked = p[kLengthByte];
        if (checked > length - offset || !ChecksumPasses(p, checked)) continue;
        location.length = static_cast<std::uint16_t>(p[kTableLengthOffset] | (p[kTableLengthOffset + 1] << 8));
        location.address = static_cast<std::uint32_t>(p[kTableAddressOffset]) |
                           (static_cast<std::uint32_t>(p[kTableAddressOffset + 1]) << 8) |
                           (static_cast<std::uint32_t>(p[kTableAddressOffset + 2]) << 16) |
                           (static_cast<std::uint32_t>(p[kTableAddressOffset + 3]) << 24);
        return true;
    }
    return false;
}

bool CopyTableFromBiosArea(const std::uint8_t* window, std::size_t windowLength, const SmbiosTableLocation& location,
                           ByteString& table) noexcept {
    if (window == nullptr || location.address < kBiosAreaAddress) return false;
    const std::uint64_t start = location.address - kBiosAreaAddress;
    if (start + location.length > windowLength) return false;
    return table.Assign(reinterpret_cast<const char*>(window + start), location.length) >= 0 &&
           table.Length() == location.length;
}

}  // namespace qor
