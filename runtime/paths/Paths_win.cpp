// Paths on Windows, through the native path calls of ntdll.
#include <cstring>

#include "runtime/native/NativeApi_win.h"
#include "runtime/native/NativeLoader_win.h"
#include "runtime/native/NtHandle_win.h"
#include "runtime/paths/Paths.h"

namespace qor {
namespace {

using native::CountedText;
using native::InitAttributes;

constexpr std::uint32_t kProcessDeviceMap = 23;
constexpr std::uint32_t kProcessImageFileName = 27;
constexpr ULONG kMemoryMappedFileName = 2;
constexpr ACCESS_MASK kSymbolicLinkQuery = 0x1;

ResultCode PathSyntaxError() { return ResultFromNtStatus(static_cast<std::uint32_t>(native::kStatusPathSyntax)); }

// Fills `out` through RtlGetFullPathName_U: 260 characters first, then once
// more with the size the system asks for.
ResultCode FullPathName(const WideChar* path, WideString& out) {
    std::size_t capacity = 260;
    for (int attempt = 0; attempt < 2; ++attempt) {
        WideChar* buffer = nullptr;
        ResultCode r = out.GetWritableBuffer(capacity - 1, &buffer);
        if (r < 0) return r;
        const ULONG bytes = RtlGetFullPathName_U(reinterpret_cast<PCWSTR>(path), static_cast<ULONG>(capacity * 2),
                                                 reinterpret_cast<PWSTR>(buffer), nullptr);
        if (bytes == 0) return PathSyntaxError();
        if (bytes < capacity * 2) return out.SetLength(bytes / 2);
        capacity = bytes / 2 + 1;
    }
    return PathSyntaxError();
}

// Adopts a counted string that the system allocated from the process heap.
void AdoptCounted(SystemPath& out, const UNICODE_STRING& s) {
    out.Adopt(reinterpret_cast<WideChar*>(s.Buffer), s.Length / 2, s.MaximumLength / 2);
}

}  // namespace

// The system frees a counted string by its buffer alone.
ResultCode SystemPath::BufferTraits::Free(WideChar* buffer) noexcept {
    UNICODE_STRING s;
    s.Length = 0;
    s.MaximumLength = 0;
    s.Buffer = reinterpret_cast<PWSTR>(buffer);
    RtlFreeUnicodeString(&s);
    return 0;
}

ResultCode ToNtPath(const WideChar* path, SystemPath& out) noexcept {
    if (path == nullptr) return rc::kInvalidParameter;
    const PathForm form = ClassifyPath(path);
    if (form == PathForm::NtPath) {
        UNICODE_STRING s;
        if (!RtlCreateUnicodeString(&s, reinterpret_cast<PCWSTR>(path))) return rc::kOutOfMemory;
        AdoptCounted(out, s);
        return 0;
    }
    WideString work;
    const WideChar* p = path;
    ResultCode r = 0;
    if (form == PathForm::Rooted) {
        // The drive of the current directory goes in front: \dir with C:\work
        // becomes C:\\dir, which the full-path step folds.
        WideString current;
        r = QueryCurrentDirectory(current);
        if (r < 0) return r;
        const WideChar* text = current.Text();
        std::size_t colon = 0;
        while (colon < current.Length() && text[colon] != u':') ++colon;
        if (colon == current.Length()) return rc::kInvalidData;  // a UNC current directory
        r = work.Assign(text, colon);
        if (r < 0) return r;
        r = work.Append(u":\\");
        if (r < 0) return r;
        r = work.Append(path);
        if (r < 0) return r;
        p = work.Text();
    }
    const std::size_t length = TextLength(p);
    const bool twoBackslashes = length >= 2 && p[0] == u'\\' && p[1] == u'\\';
    WideString full;
    if (PathRootLength(p, length) != 0 && !twoBackslashes) {
        WideString prefixed;
        r = prefixed.Assign(u"\\\\?\\");
        if (r < 0) return r;
        r = prefixed.Append(p, length);
        if (r < 0) return r;
        r = FullPathName(prefixed.Text(), full);
        if (r < 0) return r;
        // \\?\ becomes \??\: the NT form is as long as the full path, and
        // the conversion would cut one longer than a counted string.
        if (full.Length() > kMaxCountedPathUnits) return rc::kInvalidName;
        p = full.Text();
    }
    // The call returns a BOOLEAN (one byte); mingw declares it as BOOL, whose
    // upper bytes the call leaves as they were, so only the low byte counts.
    UNICODE_STRING converted{};
    const BOOL converts = RtlDosPathNameToNtPathName_U(reinterpret_cast<PCWSTR>(p), &converted, nullptr, nullptr);
    if (static_cast<BOOLEAN>(converts) != 0) {
        AdoptCounted(out, converted);
        return 0;
    }
    const std::size_t pLength = TextLength(p);
    if (pLength >= 2 && p[0] == u'\\' && p[1] == u'\\' && pLength >= 260) {
        // A long UNC path the system refuses: \??\UNC\server\share\...
        WideString unc;
        r = UncToNtPath(p, pLength, unc);
        if (r < 0) return r;
        const std::size_t bytes = (unc.Length() + 1) * sizeof(WideChar);
        auto* buffer = static_cast<WideChar*>(RtlAllocateHeap(GetProcessHeap(), 0, bytes));
        if (buffer == nullptr) return rc::kOutOfMemory;
        std::memcpy(buffer, unc.Text(), bytes);
        out.Adopt(buffer, unc.Length(), unc.Length() + 1);
        return 0;
    }
    return PathSyntaxError();
}

ResultCode BuildDeviceMap(DeviceMap& map) noexcept {
    map.built = false;
    map.count = 0;
    // The first word of the 36-byte device-map record: one bit per drive.
    ULONG record[9] = {};
    ULONG drives = 0x03FFFFFF;  // every letter, where the system cannot tell
    if (NtQueryInformationProcess(native::CurrentProcess(), static_cast<PROCESSINFOCLASS>(kProcessDeviceMap), record,
                                  sizeof(record), nullptr) >= 0) {
        drives = record[0];
    }
    for (int i = 0; i < 26; ++i) {
        if ((drives & (1u << i)) == 0) continue;
        WideChar linkName[] = u"\\??\\A:";
        linkName[4] = static_cast<WideChar>(u'A' + i);
        UNICODE_STRING name = CountedText(linkName, 6);
        OBJECT_ATTRIBUTES attributes;
        InitAttributes(attributes, &name, native::kObjCaseInsensitive);
        ScopedNtHandle link;
        if (NtOpenSymbolicLinkObject(link.Receive(), kSymbolicLinkQuery, &attributes) < 0) continue;
        WideChar buffer[512];
        UNICODE_STRING target;
        target.Length = 0;
        target.MaximumLength = sizeof(buffer);
        target.Buffer = reinterpret_cast<PWSTR>(buffer);
        ULONG needed = 0;
        NTSTATUS status = NtQuerySymbolicLinkObject(link.Get(), &target, &needed);
        WideString larger;
        if (status < 0 && needed >= sizeof(buffer)) {
            WideChar* grown = nullptr;
            if (larger.GetWritableBuffer(needed / 2 + 1, &grown) >= 0) {
                target.Length = 0;
                target.MaximumLength = static_cast<USHORT>(needed > 0xFFFE ? 0xFFFE : needed);
                target.Buffer = reinterpret_cast<PWSTR>(grown);
                status = NtQuerySymbolicLinkObject(link.Get(), &target, &needed);
            }
        }
        link.Reset();
        if (status < 0) continue;
        AddDeviceMapEntry(map, static_cast<WideChar>(u'A' + i), reinterpret_cast<const WideChar*>(target.Buffer),
                          target.Length / 2);
    }
    FinishDeviceMap(map);
    return 0;
}

ResultCode QueryCurrentDirectory(WideString& out) noexcept {
    std::size_t capacity = 260;
    for (int attempt = 0; attempt < 4; ++attempt) {
        WideChar* buffer = nullptr;
        ResultCode r = out.GetWritableBuffer(capacity - 1, &buffer);
        if (r < 0) return r;
        const ULONG bytes = RtlGetCurrentDirectory_U(static_cast<ULONG>(capacity * 2), reinterpret_cast<PWSTR>(buffer));
        if (bytes == 0) return rc::kSystemValueMissing;
        if (bytes < capacity * 2) return out.SetLength(bytes / 2);
        capacity = bytes / 2 + 1;  // the size asked for, the terminator counted
    }
    return rc::kSystemValueMissing;
}

ResultCode GetModulePath(const void* module, WideString& out) noexcept {
    DeviceMap map;
    BuildDeviceMap(map);
    PROCESS_BASIC_INFORMATION basic;
    const NTSTATUS query =
        NtQueryInformationProcess(native::CurrentProcess(), ProcessBasicInformation, &basic, sizeof(basic), nullptr);
    if (query < 0) return ResultFromNtStatus(static_cast<std::uint32_t>(query));
    PPEB peb = basic.PebBaseAddress;
    if (peb == nullptr || peb->Ldr == nullptr) return rc::kSystemValueMissing;
    ULONG_PTR cookie = 0;
    LdrLockLoaderLock(0, nullptr, &cookie);
    ResultCode result = rc::kInvalidParameter;
    LIST_ENTRY* head = &peb->Ldr->InMemoryOrderModuleList;
    for (LIST_ENTRY* link = head->Flink; link != head; link = link->Flink) {
        auto* entry = CONTAINING_RECORD(link, LDR_DATA_TABLE_ENTRY, InMemoryOrderLinks);
        if (entry->DllBase != module) continue;
        // The name of the mapped file, converted back to drive form.
        struct {
            UNICODE_STRING name;
            WCHAR text[256];
        } small;
        void* buffer = &small;
        SIZE_T size = sizeof(small);
        WideString larger;
        SIZE_T needed = 0;
        NTSTATUS status = NtQueryVirtualMemory(native::CurrentProcess(), entry->DllBase, kMemoryMappedFileName, buffer,
                                               size, &needed);
        if (status < 0 && needed > size) {
            WideChar* grown = nullptr;
            if (larger.GetWritableBuffer(needed / 2 + 1, &grown) >= 0) {
                buffer = grown;
                size = needed;
                status = NtQueryVirtualMemory(native::CurrentProcess(), entry->DllBase, kMemoryMappedFileName, buffer,
                                              size, &needed);
            }
        }
        result = rc::kPathNotFound;
        if (status >= 0) {
            const auto* name = static_cast<const UNICODE_STRING*>(buffer);
            result = ToDosPath(map, reinterpret_cast<const WideChar*>(name->Buffer), name->Length / 2, out);
        }
        if (result < 0) {
            result =
                out.Assign(reinterpret_cast<const WideChar*>(entry->FullDllName.Buffer), entry->FullDllName.Length / 2);
        }
        break;
    }
    LdrUnlockLoaderLock(0, cookie);
    return result;
}

ResultCode GetFullPath(const WideChar* path, WideString& out) noexcept {
    if (path == nullptr || path[0] == 0) return rc::kInvalidParameter;
    return FullPathName(path, out);
}

ResultCode GetProcessImagePath(std::uint32_t processId, WideChar* buffer, std::uint32_t capacity,
                               std::uint32_t* needed) noexcept {
    OBJECT_ATTRIBUTES attributes;
    InitAttributes(attributes, nullptr, 0);
    CLIENT_ID client;
    client.UniqueProcess = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(processId));
    client.UniqueThread = nullptr;
    ScopedNtHandle process;
    NTSTATUS status =
        NtOpenProcess(process.Receive(), PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, &attributes, &client);
    if (status < 0) return ResultFromNtStatus(static_cast<std::uint32_t>(status));

    auto copyOut = [&](const WideChar* text, std::size_t length) -> ResultCode {
        if (needed != nullptr) *needed = static_cast<std::uint32_t>(length + 1);
        if (capacity < length + 1) return rc::kInsufficientBuffer;
        std::memcpy(buffer, text, length * 2);
        buffer[length] = 0;
        return 0;
    };

    ResultCode result = -1;
    {
        // The image name the system keeps, converted to drive form.
        struct {
            UNICODE_STRING name;
            WCHAR text[248];
        } small;
        void* info = &small;
        ULONG size = 512;
        ULONG returned = 0;
        WideString larger;
        status = NtQueryInformationProcess(process.Get(), static_cast<PROCESSINFOCLASS>(kProcessImageFileName), info,
                                           size, &returned);
        if (status < 0 && returned > size) {
            WideChar* grown = nullptr;
            if (larger.GetWritableBuffer(returned / 2 + 1, &grown) >= 0) {
                info = grown;
                size = returned;
                status = NtQueryInformationProcess(process.Get(), static_cast<PROCESSINFOCLASS>(kProcessImageFileName),
                                                   info, size, &returned);
            }
        }
        if (status >= 0) {
            DeviceMap map;
            BuildDeviceMap(map);
            const auto* name = static_cast<const UNICODE_STRING*>(info);
            WideString dos;
            if (ToDosPath(map, reinterpret_cast<const WideChar*>(name->Buffer), name->Length / 2, dos) >= 0) {
                result = copyOut(dos.Text(), dos.Length());
            }
        }
    }
    if (result < 0 && result != rc::kInsufficientBuffer) {
        // Read the path from the process's own parameters block.
        PROCESS_BASIC_INFORMATION basic;
        status = NtQueryInformationProcess(process.Get(), ProcessBasicInformation, &basic, sizeof(basic), nullptr);
        if (status < 0) {
            result = ResultFromNtStatus(static_cast<std::uint32_t>(status));
        } else if (basic.PebBaseAddress == nullptr) {
            result = rc::kSystemValueMissing;
        } else {
            union {
                PEB peb;
                unsigned char bytes[560];
            } block;
            union {
                RTL_USER_PROCESS_PARAMETERS parameters;
                unsigned char bytes[664];
            } params;
            SIZE_T read = 0;
            status = NtReadVirtualMemory(process.Get(), basic.PebBaseAddress, &block, sizeof(block.bytes), &read);
            if (status >= 0) {
                status = NtReadVirtualMemory(process.Get(), block.peb.ProcessParameters, &params, sizeof(params.bytes),
                                             &read);
            }
            if (status >= 0) {
                const UNICODE_STRING& image = params.parameters.ImagePathName;
                const std::size_t length = image.Length / 2;
                if (needed != nullptr) *needed = static_cast<std::uint32_t>(length + 1);
                if (capacity < length + 1) {
                    result = rc::kInsufficientBuffer;
                } else {
                    status = NtReadVirtualMemory(process.Get(), image.Buffer, buffer, image.Length, &read);
                    if (status >= 0) buffer[length] = 0;
                }
            }
            if (result != rc::kInsufficientBuffer) {
                result = status >= 0 ? 0 : ResultFromNtStatus(static_cast<std::uint32_t>(status));
            }
        }
    }
    return result;
}

}  // namespace qor
