// The access list (DACL) of a descriptor, a file or a kernel object as the
// system writes it in its string form ("D:(A;;FA;;;SY)..."), read with the
// system's own security functions so that a test compares what the system
// holds, not what the code under test meant to build.
#pragma once

#include <windows.h>

#include <sddl.h>

#include <string>

namespace qor::test {

// The list of `descriptor`; "error N" with the system's error when it cannot
// be written.
inline std::string AccessListText(const void* descriptor) {
    LPSTR text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorA(const_cast<void*>(descriptor), SDDL_REVISION_1,
                                                              DACL_SECURITY_INFORMATION, &text, nullptr)) {
        return "error " + std::to_string(GetLastError());
    }
    std::string result(text);
    LocalFree(text);
    return result;
}

namespace detail {

// Reads a descriptor's list with the system's two calls: `read(buffer, size,
// &needed)` first to learn the size, then to fill the buffer.
template <typename Read>
std::string ReadAccessListText(Read read) {
    DWORD needed = 0;
    read(nullptr, 0, &needed);
    if (needed == 0) return "error " + std::to_string(GetLastError());
    std::string buffer(needed, '\0');
    if (!read(&buffer[0], needed, &needed)) return "error " + std::to_string(GetLastError());
    return AccessListText(buffer.data());
}

}  // namespace detail

// The list of the file at `path`; "error N" when it cannot be read.
inline std::string FileAccessListText(const std::u16string& path) {
    const auto* name = reinterpret_cast<const wchar_t*>(path.c_str());
    return detail::ReadAccessListText([name](void* buffer, DWORD size, DWORD* needed) {
        return GetFileSecurityW(name, DACL_SECURITY_INFORMATION, buffer, size, needed);
    });
}

// The list of the kernel object behind `object` (opened with READ_CONTROL);
// "error N" when it cannot be read.
inline std::string KernelObjectAccessListText(HANDLE object) {
    return detail::ReadAccessListText([object](void* buffer, DWORD size, DWORD* needed) {
        return GetKernelObjectSecurity(object, DACL_SECURITY_INFORMATION, buffer, size, needed);
    });
}

}  // namespace qor::test
