// Module loading on Windows, through the native loader.
#include <cstring>

#include "runtime/native/NativeApi_win.h"
#include "runtime/native/NativeEntryPoints_win.h"
#include "runtime/native/NativeLoader_win.h"
#include "runtime/native/NativeModules_win.h"
#include "runtime/paths/Paths.h"
#include "runtime/startup/LoadedModule.h"
#include "runtime/startup/LoadedModulePlatform.h"

namespace qor {
namespace {

constexpr NTSTATUS kStatusBufferOverflow = static_cast<NTSTATUS>(0x80000005);

bool HasDirectory(const WideChar* name) noexcept {
    for (const WideChar* p = name; *p != 0; ++p) {
        if (*p == u'\\' || *p == u'/' || *p == u':') return true;
    }
    return false;
}

ResultCode AppendEntry(WideString& path, const WideString& entry) noexcept {
    if (entry.IsEmpty()) return 0;
    ResultCode r = path.IsEmpty() ? 0 : path.AppendUnit(u';');
    if (r < 0) return r;
    return path.Append(entry);
}

ResultCode SystemDirectory(WideString& out) noexcept { return GetModuleDirectory(NtdllEntries().module, out); }

ResultCode ExecutableDirectory(WideString& out) noexcept {
    const auto self = static_cast<std::uint32_t>(GetCurrentProcessId());
    WideString image;
    std::uint32_t capacity = 261;
    ResultCode r = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        WideChar* buffer = nullptr;
        r = image.GetWritableBuffer(capacity - 1, &buffer);
        if (r < 0) return r;
        std::uint32_t needed = 0;
        r = GetProcessImagePath(self, buffer, capacity, &needed);
        if (r != rc::kInsufficientBuffer || needed <= capacity) break;
        capacity = needed;
    }
    if (r < 0) return r;
    r = image.SetLength(kToTerminator);
    if (r < 0) return r;
    r = GetFullPath(image.Text(), out);
    if (r < 0) return r;
    TrimToDirectory(out);
    return r;
}

// The DLL path string of the process parameters: after the maximum and
// current lengths, the flags, the console handle and flags, the three
// standard handles and the current directory (a counted text and a handle).
ResultCode DefaultDllPath(WideString& out) noexcept {
    // The parameters' address follows four pointer-sized fields of the PEB.
    const unsigned char* parameters = nullptr;
    std::memcpy(&parameters, CurrentPebBytes() + 4 * sizeof(void*), sizeof(parameters));
    if (parameters == nullptr) return 0;
    constexpr std::size_t kDllPathOffset = 16 + 6 * sizeof(void*) + sizeof(UNICODE_STRING);
    UNICODE_STRING dllPath;
    std::memcpy(&dllPath, parameters + kDllPathOffset, sizeof(dllPath));
    if (dllPath.Buffer == nullptr || dllPath.Length == 0) return 0;
    return out.Assign(reinterpret_cast<const WideChar*>(dllPath.Buffer), dllPath.Length / 2);
}

ResultCode ResultFromLoadStatus(NTSTATUS status) noexcept {
    if (status == kStatusBufferOverflow) return rc::kInsufficientBuffer;
    return ResultFromNtStatus(static_cast<std::uint32_t>(status));
}

}  // namespace

ResultCode BuildDllSearchPath(const WideChar* name, WideString& out) noexcept {
    WideString path;
    WideString entry;
    ResultCode r = 0;
    if (name != nullptr && HasDirectory(name)) {
        r = entry.Assign(name);
        if (r < 0) return r;
        TrimToDirectory(entry);
        r = AppendEntry(path, entry);
        if (r < 0) return r;
    }
    // A directory that cannot be found is left out of the path.
    if (ExecutableDirectory(entry) >= 0) {
        r = AppendEntry(path, entry);
        if (r < 0) return r;
    }
    if (SystemDirectory(entry) >= 0) {
        r = AppendEntry(path, entry);
        if (r < 0) return r;
        TrimToDirectory(entry);  // the Windows directory
        r = AppendEntry(path, entry);
        if (r < 0) return r;
    }
    if (DefaultDllPath(entry) >= 0) {
        r = AppendEntry(path, entry);
        if (r < 0) return r;
    }
    out = static_cast<WideString&&>(path);
    return r;
}

ResultCode OpenLibrary(const WideChar* name, WideString& searchPath, void*& handle) noexcept {
    UNICODE_STRING text = native::CountedText(name, TextLength(name));
    PVOID loaded = nullptr;
    const NTSTATUS status = LdrLoadDll(searchPath.IsEmpty() ? nullptr : reinterpret_cast<PWSTR>(searchPath.Data()),
                                       nullptr, &text, &loaded);
    if (status < 0) return ResultFromLoadStatus(status);
    handle = loaded;
    return 0;
}

void CloseLibrary(void* handle) noexcept { LdrUnloadDll(handle); }

ResultCode FindExport(void* handle, const char* name, void*& address) noexcept {
    ANSI_STRING text;
    text.Buffer = const_cast<char*>(name);
    text.Length = static_cast<USHORT>(std::strlen(name));
    text.MaximumLength = static_cast<USHORT>(text.Length + 1);
    PVOID found = nullptr;
    const NTSTATUS status = LdrGetProcedureAddress(handle, &text, 0, &found);
    if (status < 0) return ResultFromNtStatus(static_cast<std::uint32_t>(status));
    address = found;
    return 0;
}

// The full path in the system directory; only that directory is searched
// for what the library itself needs.
ResultCode SystemLibraryPath(const WideChar* name, WideString& path, WideString& searchPath) noexcept {
    if (HasDirectory(name)) return rc::kInvalidParameter;
    ResultCode r = SystemDirectory(searchPath);
    if (r < 0) return r;
    r = path.Assign(searchPath);
    if (r < 0) return r;
    r = path.AppendUnit(u'\\');
    if (r < 0) return r;
    return path.Append(name);
}

}  // namespace qor
