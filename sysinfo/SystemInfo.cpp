#include "sysinfo/SystemInfo.h"

namespace qor {

bool IsXpClient(const SystemInfoRecord& info) noexcept {
    if (info.versionKnown != 1) return false;
    if (info.processorClass == static_cast<std::uint32_t>(ProcessorClass::X64)) {
        return info.majorVersion == 5 && info.minorVersion == 2 && info.productType == 1;
    }
    return info.majorVersion == 5 && info.minorVersion == 1;
}

bool IsXpOrLater(const SystemInfoRecord& info) noexcept {
    if (info.versionKnown != 1) return false;
    return info.majorVersion > 5 || (info.majorVersion == 5 && info.minorVersion >= 1);
}

bool IsServer2003Family(const SystemInfoRecord& info) noexcept {
    if (info.versionKnown != 1) return false;
    return info.majorVersion == 5 && info.minorVersion >= 2 && info.productType != 1;
}

bool IsVistaOrLater(const SystemInfoRecord& info) noexcept {
    if (info.versionKnown != 1) return false;
    return info.majorVersion > 5;
}

}  // namespace qor
