// The environment on Windows, through the native environment calls on the
// process's own environment block.
#include "runtime/environment/Environment.h"

#include "runtime/errors/AssertFailed.h"
#include "runtime/native/NativeApi_win.h"
#include "runtime/native/NativeEnvironment_win.h"

namespace qor {
namespace {

constexpr std::size_t kMaxNameUnits = 32766;
constexpr NTSTATUS kStatusVariableNotFound = static_cast<NTSTATUS>(0xC0000100);
constexpr std::size_t kFirstExpansionUnits = 512;

}  // namespace

ResultCode ReadEnvironmentVariable(const WideChar* name, WideString& out) noexcept {
    QOR_CHECK(name != nullptr);
    const std::size_t nameLength = TextLength(name);
    QOR_CHECK(nameLength != 0 && nameLength <= kMaxNameUnits);
    UNICODE_STRING nameText = native::CountedText(name, nameLength);
    std::size_t capacity = out.Capacity() > 1 ? out.Capacity() : 260;
    for (int attempt = 0;; ++attempt) {
        if (capacity > 0x7FFF) capacity = 0x7FFF;  // a counted string holds at most 0xFFFE bytes
        WideChar* buffer = nullptr;
        ResultCode r = out.GetWritableBuffer(capacity - 1, &buffer);
        if (r < 0) return r;
        UNICODE_STRING value;
        value.Buffer = reinterpret_cast<PWSTR>(buffer);
        value.Length = 0;
        value.MaximumLength = static_cast<USHORT>((capacity - 1) * sizeof(WCHAR));
        const NTSTATUS status = RtlQueryEnvironmentVariable_U(nullptr, &nameText, &value);
        if (status == kStatusVariableNotFound || (status >= 0 && value.Length == 0)) {
            out.Release();
            return rc::kEnvironmentEmpty;
        }
        if (status == native::kStatusBufferTooSmall && attempt == 0) {
            // The value's length came back: grow to it plus its terminator.
            capacity = value.Length / 2 + 2;
            continue;
        }
        if (status < 0) {
            out.Release();
            return ResultFromNtStatus(static_cast<std::uint32_t>(status));
        }
        return out.SetLength(value.Length / 2);
    }
}

ResultCode ExpandEnvironmentText(const WideChar* text, WideString& out) noexcept {
    if (text == nullptr) text = u"";
    const std::size_t length = TextLength(text);
    if (length > kMaxNameUnits) return rc::kInvalidParameter;
    UNICODE_STRING source = native::CountedText(text, length);
    std::size_t capacity = kFirstExpansionUnits;
    for (int attempt = 0; attempt < 2; ++attempt) {
        WideChar* buffer = nullptr;
        ResultCode r = out.GetWritableBuffer(capacity, &buffer);
        if (r < 0) return r;
        UNICODE_STRING expanded;
        expanded.Buffer = reinterpret_cast<PWSTR>(buffer);
        expanded.Length = 0;
        expanded.MaximumLength = static_cast<USHORT>(capacity * sizeof(WCHAR));
        ULONG needed = 0;
        const NTSTATUS status = RtlExpandEnvironmentStrings_U(nullptr, &source, &expanded, &needed);
        if (status == native::kStatusBufferTooSmall && attempt == 0 && needed / 2 < 0x7FFF) {
            capacity = needed / 2;  // the size reported includes the terminator
            continue;
        }
        if (status < 0) {
            out.Release();
            return ResultFromNtStatus(static_cast<std::uint32_t>(status));
        }
        return out.SetLength(expanded.Length / 2);
    }
    out.Release();
    return ResultFromNtStatus(static_cast<std::uint32_t>(native::kStatusBufferTooSmall));
}

}  // namespace qor
