// The snapshot of the host system taken once at library load: version,
// build, service pack, suite mask, product type and the native processor
// class. Start-up fills it; read-only afterwards, so readers take no lock.
// The version predicates over it are in sysinfo/SystemInfo.h.
#pragma once

#include <cstdint>

#include "runtime/errors/ResultCode.h"

namespace qor {

// The native processor class: a 32-bit process on a 64-bit system records
// the 64-bit class. Classes 2 and 3 both mean a 64-bit system.
enum class ProcessorClass : std::uint32_t { X86 = 1, X64 = 2, Itanium = 3 };

struct SystemInfoRecord {
    std::uint32_t versionKnown = 0;  // 1 once the version fields are filled
    std::int32_t majorVersion = 0;
    std::int32_t minorVersion = 0;
    std::uint32_t buildNumber = 0;
    std::uint32_t revision = 0;  // always 0
    std::uint32_t processorClass = 0;
    std::uint32_t processorClassKnown = 0;
    std::uint32_t suiteMask = 0;
    std::uint8_t productType = 0;  // 1 workstation, other values server kinds
    std::uint32_t servicePackMajor = 0;
    std::uint32_t servicePackMinor = 0;
    std::uint8_t initialised = 0;  // set last
};

// The process-wide record (all zero until filled).
const SystemInfoRecord& GetSystemInfo() noexcept;

// Fills the record the first time; later calls leave it alone and succeed.
// Fails when the system cannot be asked for its processor class.
ResultCode FillSystemInfo() noexcept;

// The processor class of the record; 1 (x86) while it is not known. The
// registry and folder layers choose their 32-bit or 64-bit views from it.
ProcessorClass GetProcessorClass() noexcept;
bool Is64BitSystem() noexcept;

// Processor architecture numbers of the system (9 x64, 6 Itanium) to classes.
ProcessorClass ProcessorClassFromArchitecture(std::uint16_t architecture) noexcept;

// The platform's reading of the system into a record (without the
// initialised mark).
ResultCode ReadSystemSnapshot(SystemInfoRecord& record) noexcept;

}  // namespace qor
