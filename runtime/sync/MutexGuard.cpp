#include "runtime/sync/MutexGuard.h"

namespace qor {

ResultCode MutexGuard::Acquire(MutexHolder& mutex) noexcept {
    const ResultCode r = mutex.Wait(kInfinite);
    Release();
    mutex_ = &mutex;
    held_ = r >= 0;
    return r;
}

ResultCode MutexGuard::AcquireWithin(MutexHolder& mutex, std::uint32_t milliseconds) noexcept {
    const ResultCode r = mutex.Wait(milliseconds);
    if (r == rc::kWaitTimeout) return r;
    Release();
    mutex_ = &mutex;
    held_ = r >= 0;
    return r;
}

void MutexGuard::Release() noexcept {
    if (held_ && mutex_ != nullptr) mutex_->Release();
    held_ = false;
    mutex_ = nullptr;
}

}  // namespace qor
