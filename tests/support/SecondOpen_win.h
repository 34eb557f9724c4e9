// What a second opener of a file meets while the code under test holds it
// open: opened with the system's own call, so that the sharing the code asked
// for is checked where the system enforces it.
#pragma once

#include <windows.h>

#include <string>

namespace qor::test {

// ERROR_SUCCESS when `path` can be opened with `access` while sharing read,
// write and delete with everyone; otherwise the system's error.
inline DWORD SecondOpenError(const std::u16string& path, DWORD access) {
    const HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()), access,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError();
    CloseHandle(h);
    return ERROR_SUCCESS;
}

}  // namespace qor::test
