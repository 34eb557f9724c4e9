#include "runtime/native/SystemSnapshot.h"

#include <sys/utsname.h>

#include <cerrno>
#include <cstring>

namespace qor {
namespace {

// Reads a decimal number at p and moves p past it and one following '.'.
std::uint32_t TakeNumber(const char*& p) noexcept {
    std::uint32_t value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10u + static_cast<std::uint32_t>(*p - '0');
        if (value > 0xFFFFu) value = 0xFFFFu;
        ++p;
    }
    if (*p == '.') ++p;
    return value;
}

}  // namespace

// The kernel's release ("6.1.0-13-amd64") gives major, minor and build. These
// are no Windows versions, so the version is left unknown and every predicate
// answers false; the processor class follows the machine.
ResultCode ReadSystemSnapshot(SystemInfoRecord& record) noexcept {
    utsname names{};
    if (uname(&names) != 0) return ResultFromErrno(errno);
    const char* p = names.release;
    record.majorVersion = static_cast<std::int32_t>(TakeNumber(p));
    record.minorVersion = static_cast<std::int32_t>(TakeNumber(p));
    record.buildNumber = TakeNumber(p);
    record.versionKnown = 0;
    record.suiteMask = 0;
    record.productType = 0;
    record.servicePackMajor = 0;
    record.servicePackMinor = 0;
    ProcessorClass processor = ProcessorClass::X86;
    if (std::strcmp(names.machine, "x86_64") == 0) {
        processor = ProcessorClass::X64;
    } else if (std::strcmp(names.machine, "ia64") == 0) {
        processor = ProcessorClass::Itanium;
    }
    record.processorClass = static_cast<std::uint32_t>(processor);
    record.processorClassKnown = 1;
    return 0;
}

}  // namespace qor
