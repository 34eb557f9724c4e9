#include "runtime/sync/MutexHolder.h"

#include "runtime/errors/AssertFailed.h"
#include "runtime/native/NativeEntryPoints_win.h"
#include "runtime/native/NativeSync_win.h"

namespace qor {
namespace {

constexpr ACCESS_MASK kMutantAccess = 0x110001;  // synchronise, delete, query/modify state
constexpr NTSTATUS kStatusObjectNameExists = 0x40000000;

// ZwCreateMutant without an initial owner; a given name is opened when the
// object exists already (then rc::kObjectExisted).
ResultCode CreateMutant(const WideChar* objectName, std::size_t length, const void* securityDescriptor,
                        HANDLE* out) noexcept {
    const auto create = NtdllEntries().ZwCreateMutant;
    if (create == nullptr) return rc::kNotAvailable;
    UNICODE_STRING name;
    OBJECT_ATTRIBUTES attributes;
    ULONG flags = native::kObjectAttributeBase;
    if (objectName != nullptr) {
        if (length * sizeof(WideChar) > 0xFFFEu) return rc::kInvalidParameter;
        name.Buffer = reinterpret_cast<PWSTR>(const_cast<WideChar*>(objectName));
        name.Length = static_cast<USHORT>(length * sizeof(WideChar));
        name.MaximumLength = name.Length;
        flags |= native::kObjectAttributeOpenIf;
    }
    InitializeObjectAttributes(&attributes, objectName != nullptr ? &name : nullptr, flags, nullptr,
                               const_cast<void*>(securityDescriptor));
    HANDLE mutant = nullptr;
    const NTSTATUS status = create(&mutant, kMutantAccess, &attributes, FALSE);
    if (status < 0) return ResultFromNtStatus(static_cast<std::uint32_t>(status));
    *out = mutant;
    return status == kStatusObjectNameExists ? rc::kObjectExisted : 0;
}

}  // namespace

ResultCode MutexHolder::Create() noexcept {
    QOR_CHECK(!HasHandle());
    HANDLE mutant = nullptr;
    const ResultCode r = CreateMutant(nullptr, 0, nullptr, &mutant);
    if (r < 0) return r;
    Adopt(mutant);
    return r;
}

ResultCode MutexHolder::CreateNamed(const WideChar* name, std::size_t count, const void* securityDescriptor) noexcept {
    QOR_CHECK(!HasHandle());
    if (count == kToTerminator) count = name == nullptr ? 0 : TextLength(name);
    if (count == 0) return Create();
    WideString objectName;
    ResultCode r = NamedMutexObjectName(name, count, objectName);
    if (r < 0) return r;
    HANDLE mutant = nullptr;
    r = CreateMutant(objectName.Text(), objectName.Length(), securityDescriptor, &mutant);
    if (r < 0) return r;
    Adopt(mutant);
    return r;
}

ResultCode MutexHolder::Release() noexcept {
    const NTSTATUS status = ZwReleaseMutant(Handle(), nullptr);
    return status < 0 ? ResultFromNtStatus(static_cast<std::uint32_t>(status)) : 0;
}

}  // namespace qor
