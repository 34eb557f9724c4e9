#include "engine/OsVersion.h"

#include <sys/utsname.h>

#include <cerrno>

#include "runtime/strings/TextEncoding.h"

namespace qor {

namespace {

// Reads the next run of decimal digits at or after `p`, skipping other
// characters; 0 when there is none. Saturates instead of overflowing.
std::int32_t NextNumber(const char*& p) noexcept {
    while (*p != 0 && (*p < '0' || *p > '9')) ++p;
    std::int32_t value = 0;
    while (*p >= '0' && *p <= '9') {
        const std::int32_t digit = *p - '0';
        value = value > (0x7FFFFFFF - digit) / 10 ? 0x7FFFFFFF : value * 10 + digit;
        ++p;
    }
    return value;
}

}  // namespace

ResultCode QueryOsVersion(OsVersion& version) noexcept {
    struct utsname names {};
    if (uname(&names) != 0) return ResultFromErrno(errno);
    ResultCode r = BytesToWide(names.sysname, kToTerminator, TextEncoding::Utf8, version.name);
    if (r < 0) return r;
    const char* p = names.release;
    version.major = NextNumber(p);
    version.minor = NextNumber(p);
    version.kind = NextNumber(p);
    version.build = NextNumber(p);
    return BytesToWide(names.machine, kToTerminator, TextEncoding::Utf8, version.detail);
}

}  // namespace qor
