#include "engine/OsVersion.h"

#include <windows.h>

namespace qor {

ResultCode QueryOsVersion(OsVersion& version) noexcept {
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) {
        ResultCode r = ResultFromLastError(GetLastError());
        return r < 0 ? r : rc::kNotAvailable;
    }
    ResultCode r = version.name.Assign(u"Windows");
    if (r < 0) return r;
    version.major = static_cast<std::int32_t>(info.dwMajorVersion);
    version.minor = static_cast<std::int32_t>(info.dwMinorVersion);
    version.kind = info.wProductType;
    version.build = static_cast<std::int32_t>(info.dwBuildNumber);
    return version.detail.Assign(reinterpret_cast<const WideChar*>(info.szCSDVersion));
}

}  // namespace qor
