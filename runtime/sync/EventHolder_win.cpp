#include "runtime/sync/EventHolder.h"

#include "runtime/errors/AssertFailed.h"
#include "runtime/native/NativeSync_win.h"

namespace qor {
namespace {
constexpr ACCESS_MASK kAllEventAccess = 0x1F0003;
constexpr ULONG kNotificationEvent = 0;  // manual reset

ResultCode FromStatus(NTSTATUS status) noexcept {
    return status < 0 ? ResultFromNtStatus(static_cast<std::uint32_t>(status)) : 0;
}
}  // namespace

ResultCode EventHolder::Create() noexcept {
    QOR_CHECK(!HasHandle());
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, nullptr, native::kObjectAttributeBase, nullptr, nullptr);
    HANDLE event = nullptr;
    const NTSTATUS status = ZwCreateEvent(&event, kAllEventAccess, &attributes, kNotificationEvent, FALSE);
    if (status < 0) return ResultFromNtStatus(static_cast<std::uint32_t>(status));
    Adopt(event);
    return 0;
}

ResultCode EventHolder::Set() noexcept { return FromStatus(ZwSetEvent(Handle(), nullptr)); }

ResultCode EventHolder::Reset() noexcept { return FromStatus(ZwResetEvent(Handle(), nullptr)); }

}  // namespace qor
