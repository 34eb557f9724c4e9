#include "runtime/sync/HandleHolder.h"

#include "runtime/sync/KernelObject_posix.h"

namespace qor {

ResultCode HandleHolder::Close() noexcept {
    if (state_ != 1) return 0;
    delete AsKernelObject(handle_);
    handle_ = nullptr;
    state_ = 0;
    return 0;
}

ResultCode HandleHolder::Wait(std::uint32_t milliseconds) const noexcept {
    return AsKernelObject(Handle())->Wait(milliseconds);
}

}  // namespace qor
