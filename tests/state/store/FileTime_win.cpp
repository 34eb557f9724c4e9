#include "FileTime.h"

#include <windows.h>

namespace qor::test {

bool SetLastWriteTime(const std::filesystem::path& path, std::uint64_t time) {
    HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    FILETIME value;
    value.dwLowDateTime = static_cast<DWORD>(time);
    value.dwHighDateTime = static_cast<DWORD>(time >> 32);
    const BOOL ok = SetFileTime(file, nullptr, nullptr, &value);
    CloseHandle(file);
    return ok != FALSE;
}

}  // namespace qor::test
