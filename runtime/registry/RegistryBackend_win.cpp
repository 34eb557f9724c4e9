// Registry keys on Windows, through the native key calls.
#include <cstring>

#include "runtime/native/NativeApi_win.h"
#include "runtime/native/NativeRegistry_win.h"
#include "runtime/registry/RegistryBackend.h"

namespace qor::registry {
namespace {

using native::CountedText;
using native::InitAttributes;

HANDLE AsHandle(KeyHandle key) { return reinterpret_cast<HANDLE>(key); }
KeyHandle FromHandle(HANDLE handle) { return reinterpret_cast<KeyHandle>(handle); }
ResultCode FromStatus(NTSTATUS status) { return ResultFromNtStatus(static_cast<std::uint32_t>(status)); }

constexpr ULONG kPartialHeaderBytes = 12;  // title index, type, data length
constexpr ULONG kNodeHeaderBytes = 24;     // last write, title index, class offset and length, name length
constexpr ULONG kFirstBufferBytes = 256;

// Queries into `buffer`, grown once to the size the system reports.
template <typename Query>
NTSTATUS QueryGrowing(ByteString& buffer, Query&& query) {
    ULONG needed = 0;
    if (buffer.SetLength(kFirstBufferBytes) < 0) return native::kStatusBufferTooSmall;
    NTSTATUS status = query(buffer.Data(), kFirstBufferBytes, &needed);
    if (status == native::kStatusBufferOverflow || status == native::kStatusBufferTooSmall) {
        if (buffer.SetLength(needed) < 0) return static_cast<NTSTATUS>(0xC0000017);  // no memory
        status = query(buffer.Data(), needed, &needed);
    }
    return status;
}

// Opens, or with `create` creates (non-volatile, no class), the key `path`
// below `base`.
ResultCode OpenRelative(KeyHandle base, const WideChar* path, std::size_t length, std::uint32_t access, bool create,
                        KeyHandle& out) noexcept {
    UNICODE_STRING text = CountedText(path, length);
    OBJECT_ATTRIBUTES attributes;
    InitAttributes(attributes, &text, native::kObjCaseInsensitive);
    attributes.RootDirectory = AsHandle(base);
    HANDLE key = nullptr;
    const NTSTATUS status =
        create ? ZwCreateKey(&key, access, &attributes, 0, nullptr, native::kRegOptionNonVolatile, nullptr)
               : ZwOpenKey(&key, access, &attributes);
    if (status < 0) return FromStatus(status);
    out = FromHandle(key);
    return 0;
}

}  // namespace

ResultCode OpenNamedRoot(const WideChar* name, std::uint32_t access, KeyHandle& out) noexcept {
    UNICODE_STRING text = CountedText(name, TextLength(name));
    OBJECT_ATTRIBUTES attributes;
    InitAttributes(attributes, &text, native::kObjCaseInsensitive);
    HANDLE key = nullptr;
    NTSTATUS status = ZwOpenKey(&key, access, &attributes);
    if (status < 0) {
        NTSTATUS created = ZwCreateKey(&key, access, &attributes, 0, nullptr, native::kRegOptionNonVolatile, nullptr);
        if (created < 0) return FromStatus(status);
    }
    out = FromHandle(key);
    return 0;
}

ResultCode OpenCurrentUserRoot(std::uint32_t access, KeyHandle& out) noexcept {
    HANDLE key = nullptr;
    NTSTATUS status = RtlOpenCurrentUser(access, &key);
    if (status < 0) return FromStatus(status);
    out = FromHandle(key);
    return 0;
}

ResultCode OpenKey(KeyHandle base, const WideChar* path, std::size_t length, std::uint32_t access,
                   KeyHandle& out) noexcept {
    return OpenRelative(base, path, length, access, false, out);
}

ResultCode CreateKey(KeyHandle base, const WideChar* path, std::size_t length, std::uint32_t access,
                     KeyHandle& out) noexcept {
    return OpenRelative(base, path, length, access, true, out);
}

void CloseKey(KeyHandle key) noexcept {
    if (key != 0) ZwClose(AsHandle(key));
}

ResultCode DeleteKey(KeyHandle key) noexcept {
    NTSTATUS status = ZwDeleteKey(AsHandle(key));
    return status < 0 ? FromStatus(status) : 0;
}

ResultCode EnumerateSubkey(KeyHandle key, std::uint32_t index, WideString& name) noexcept {
    ByteString buffer;
    NTSTATUS status = QueryGrowing(buffer, [&](void* data, ULONG size, PULONG needed) {
        return ZwEnumerateKey(AsHandle(key), index, native::kKeyNodeInformation, data, size, needed);
    });
    if (status == native::kStatusNoMoreFiles) return rc::kEndOfData;
    if (status < 0) return FromStatus(status);
    ULONG nameBytes = 0;
    std::memcpy(&nameBytes, buffer.Data() + 20, sizeof(nameBytes));
    if (kNodeHeaderBytes + nameBytes > buffer.Length()) return rc::kInvalidData;
    return name.Assign(reinterpret_cast<const WideChar*>(buffer.Data() + kNodeHeaderBytes), nameBytes / 2);
}

ResultCode QueryValue(KeyHandle key, const WideChar* name, std::size_t length, std::uint32_t& type,
                      ByteString& data) noexcept {
    UNICODE_STRING text = CountedText(name, length);
    ByteString buffer;
    ULONG returned = 0;
    NTSTATUS status = QueryGrowing(buffer, [&](void* out, ULONG size, PULONG needed) {
        NTSTATUS s = ZwQueryValueKey(AsHandle(key), &text, native::kKeyValuePartialInformation, out, size, needed);
        returned = *needed;
        return s;
    });
    if (status < 0) return FromStatus(status);
    if (returned < kPartialHeaderBytes) return rc::kInvalidData;
    std::memcpy(&type, buffer.Data() + 4, sizeof(type));
    ULONG dataBytes = 0;
    std::memcpy(&dataBytes, buffer.Data() + 8, sizeof(dataBytes));
    if (dataBytes > returned - kPartialHeaderBytes) dataBytes = returned - kPartialHeaderBytes;
    if (dataBytes == 0) {
        data.Release();
        return 0;
    }
    return data.Assign(buffer.Data() + kPartialHeaderBytes, dataBytes);
}

ResultCode SetValue(KeyHandle key, const WideChar* name, std::size_t length, std::uint32_t type, const void* data,
                    std::uint32_t size) noexcept {
    UNICODE_STRING text = CountedText(name, length);
    NTSTATUS status = ZwSetValueKey(AsHandle(key), &text, 0, type, const_cast<void*>(data), size);
    return status < 0 ? FromStatus(status) : 0;
}

ResultCode DescribeRoot(bool machine, WideString& out) noexcept {
    return out.Assign(machine ? u"HKEY_LOCAL_MACHINE" : u"HKEY_CURRENT_USER");
}

}  // namespace qor::registry
