#include "machineid/SmbiosReader_win.h"

#include <atomic>
#include <new>

#include "machineid/SmbiosEntryPoint.h"
#include "runtime/native/NativeApi_win.h"
#include "runtime/native/NtHandle_win.h"
#include "runtime/native/SystemBasics.h"
#include "runtime/startup/LoadedModule.h"

namespace qor {
namespace {

using GetSystemFirmwareTableFn = UINT(WINAPI*)(DWORD provider, DWORD tableId, PVOID buffer, DWORD size);

constexpr DWORD kRawSmbiosProvider = 0x52534D42;  // 'RSMB'
constexpr std::uint32_t kRawSmbiosHeader = 8;     // method, major, minor, revision, 32-bit length
constexpr ULONG kViewUnmap = 2;

// Copies `length` bytes at a physical address out of a read-only view. The
// copy goes through NtReadVirtualMemory, so a page that faults makes the
// read fail instead of raising an exception.
bool ReadPhysical(HANDLE section, std::uint32_t pageSize, std::uint32_t address, std::uint32_t length,
                  ByteString& out) noexcept {
    if (length == 0) return false;
    const std::uint32_t page = pageSize != 0 ? pageSize : 0x1000;
    const std::uint32_t aligned = address - address % page;
    const std::uint32_t delta = address - aligned;
    LARGE_INTEGER offset;
    offset.QuadPart = aligned;
    PVOID base = nullptr;
    SIZE_T viewSize = static_cast<SIZE_T>(delta) + length;
    if (NtMapViewOfSection(section, native::CurrentProcess(), &base, 0, viewSize, &offset, &viewSize, kViewUnmap, 0,
                           PAGE_READONLY) < 0) {
        return false;
    }
    char* area = nullptr;
    bool copied = false;
    if (out.GetWritableBuffer(length, &area) >= 0) {
        SIZE_T read = 0;
        copied =
            NtReadVirtualMemory(native::CurrentProcess(), static_cast<char*>(base) + delta, area, length, &read) >= 0 &&
            read == length;
    }
    NtUnmapViewOfSection(native::CurrentProcess(), base);
    if (!copied) out.Assign(nullptr);
    return copied;
}

}  // namespace

std::uint32_t FirmwareTableReader::LoadTable(ByteString& table) noexcept {
    table.Assign(nullptr);
    // kernel32 is loaded for the call and released with `kernel32`.
    LoadedModule kernel32;
    std::atomic<void*> address{nullptr};
    if (LoadSystemModule(kernel32, u"kernel32.dll") < 0 ||
        GetModuleProc(kernel32, "GetSystemFirmwareTable", address) < 0 || address.load() == nullptr) {
        return 0;
    }
    const auto query = reinterpret_cast<GetSystemFirmwareTableFn>(address.load());
    const UINT size = query(kRawSmbiosProvider, 0, nullptr, 0);
    if (size == 0) return 0;
    ByteString raw;
    char* area = nullptr;
    if (raw.GetWritableBuffer(size, &area) < 0) return 0;
    const UINT got = query(kRawSmbiosProvider, 0, area, size);
    if (got < kRawSmbiosHeader || got > size) return 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(area);
    std::uint32_t length = static_cast<std::uint32_t>(bytes[4]) | (static_cast<std::uint32_t>(bytes[5]) << 8) |
                           (static_cast<std::uint32_t>(bytes[6]) << 16) | (static_cast<std::uint32_t>(bytes[7]) << 24);
    if (length > got - kRawSmbiosHeader) length = got - kRawSmbiosHeader;
    if (length == 0 || table.Assign(area + kRawSmbiosHeader, length) < 0) return 0;
    return length;
}

std::uint32_t PhysicalMemoryReader::LoadTable(ByteString& table) noexcept {
    table.Assign(nullptr);
    static constexpr WideChar kSectionName[] = u"\\device\\physicalmemory";
    UNICODE_STRING name = native::CountedText(kSectionName, sizeof(kSectionName) / sizeof(WideChar) - 1);
    OBJECT_ATTRIBUTES attributes;
    native::InitAttributes(attributes, &name, native::kObjCaseInsensitive);
    ScopedNtHandle section;
    if (NtOpenSection(section.Receive(), SECTION_MAP_READ, &attributes) < 0) return 0;

    ByteString window;
    if (!ReadPhysical(section.Get(), pageSize_, kBiosAreaAddress, kBiosAreaSize, window)) return 0;
    const auto* windowBytes = reinterpret_cast<const std::uint8_t*>(window.Text());
    SmbiosTableLocation location;
    if (!FindSmbiosEntryPoint(windowBytes, window.Length(), location)) return 0;
    const bool loaded = location.address > kBiosAreaAddress
                            ? CopyTableFromBiosArea(windowBytes, window.Length(), location, table)
                            : ReadPhysical(section.Get(), pageSize_, location.address, location.length, table);
    return loaded ? location.length : 0;
}

std::unique_ptr<SmbiosReader> CreateSmbiosReader(const SystemInfoRecord& info) noexcept {
    if (HasFirmwareTableInterface(info)) return std::unique_ptr<SmbiosReader>(new (std::nothrow) FirmwareTableReader);
    return std::unique_ptr<SmbiosReader>(new (std::nothrow) PhysicalMemoryReader(GetSystemBasics().pageSize));
}

}  // namespace qor
