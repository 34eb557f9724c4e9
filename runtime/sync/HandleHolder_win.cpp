#include "runtime/sync/HandleHolder.h"

#include "runtime/native/NativeSync_win.h"

namespace qor {

ResultCode HandleHolder::Close() noexcept {
    if (state_ != 1) return 0;
    const NTSTATUS status = ZwClose(handle_);
    if (status < 0) return ResultFromNtStatus(static_cast<std::uint32_t>(status));
    handle_ = nullptr;
    state_ = 0;
    return 0;
}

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
