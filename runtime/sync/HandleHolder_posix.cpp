#include "runtime/sync/HandleHolder.h"

#include "runtime/sync/KernelObject_posix.h"

namespace qor {

ResultCode KernelHandleTraits::Free(void* handle) noexcept {
    delete AsKernelObject(handle);
    return 0;
}

ResultCode HandleHolder::Wait(std::uint32_t milliseconds) const noexcept {
    return AsKernelObject(Handle())->Wait(milliseconds);
}

}  // namespace qor
