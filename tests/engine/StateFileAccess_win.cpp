#include "engine/StateFileAccess.h"

#include <windows.h>

#include <sddl.h>

namespace qor::test {

std::string DescribeFileAccess(const std::u16string& path) {
    const auto* name = reinterpret_cast<const wchar_t*>(path.c_str());
    DWORD needed = 0;
    GetFileSecurityW(name, DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
    if (needed == 0) return "error " + std::to_string(GetLastError());
    std::string buffer(needed, '\0');
    if (!GetFileSecurityW(name, DACL_SECURITY_INFORMATION, &buffer[0], needed, &needed)) {
        return "error " + std::to_string(GetLastError());
    }
    LPSTR text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorA(&buffer[0], SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                              &text, nullptr)) {
        return "error " + std::to_string(GetLastError());
    }
    std::string result(text);
    LocalFree(text);
    return result;
}

// Windows keeps the list as given. Wine keeps a file's protection as POSIX
// permission bits and reads back a list made from them: the state file's
// list grants everyone nothing, so the entry for everyone that a file with
// default security shows is gone.
bool HasStateFileAccessList(const std::u16string& path) {
    const std::string list = DescribeFileAccess(path);
    return list == "D:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;BU)" ||
           (list.rfind("D:", 0) == 0 && list.find(";;;WD)") == std::string::npos);
}

void UseRestrictiveDefaultAccess() {}

}  // namespace qor::test
