#include "engine/OsVersion.h"

#include "runtime/format/Formatter.h"

namespace qor {

ResultCode FormatOsVersion(const OsVersion& version, WideString& out) noexcept {
    return FormatWide(out, u"%s OS %d.%d.%d.%d %s", version.name.Text(), version.major, version.minor, version.kind,
                      version.build, version.detail.Text());
}

}  // namespace qor
