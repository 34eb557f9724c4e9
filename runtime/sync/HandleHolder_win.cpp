#include "runtime/sync/HandleHolder.h"

#include "runtime/native/NativeSync_win.h"
#include "runtime/native/NtHandle_win.h"

namespace qor {

ResultCode KernelHandleTraits::Free(void* handle) noexcept { return CloseNtHandle(handle); }

ResultCode HandleHolder::Wait(std::uint32_t milliseconds) const noexcept {
    HANDLE handle = Handle();
    NTSTATUS status;
    if (milliseconds == kInfinite) {
        status = ZwWaitForSingleObject(handle, FALSE, nullptr);
    } else {
        LARGE_INTEGER interval = native::RelativeInterval(milliseconds);
        status = ZwWaitForSingleObject(handle, FALSE, &interval);
    }
    return ResultFromWaitStatus(static_cast<std::uint32_t>(status));
}

}  // namespace qor
