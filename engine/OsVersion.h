// The facts behind the operating-system text that every report carries:
// "NAME OS MAJOR.MINOR.KIND.BUILD DETAIL".
//
// Windows (GetVersionExW with an OSVERSIONINFOEXW record): NAME "Windows",
// the major and minor version, KIND the product type (1 workstation, 2 domain
// controller, 3 server), BUILD the build number, DETAIL the service-pack text
// (empty when there is none, which leaves a trailing space), for example
// "Windows OS 6.1.1.7601 Service Pack 1".
// Linux (uname): NAME the system name ("Linux"), MAJOR.MINOR.KIND the first
// three numbers of the kernel release, BUILD the number that follows them
// (the distribution's build of that kernel, 0 when there is none), DETAIL the
// machine, for example "Linux OS 6.1.0.18 x86_64" for release
// "6.1.0-18-amd64".
#pragma once

#include <cstdint>

#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"

namespace qor {

struct OsVersion {
    WideString name;
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t kind = 0;
    std::int32_t build = 0;
    WideString detail;
};

// Asks the system; a failure leaves the OS text empty.
ResultCode QueryOsVersion(OsVersion& version) noexcept;

// The readable OS text (before percent-encoding).
ResultCode FormatOsVersion(const OsVersion& version, WideString& out) noexcept;

}  // namespace qor
