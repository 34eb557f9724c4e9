#include "runtime/sync/SpinLock.h"

namespace qor {

void SpinLockGuard::Acquire(SpinLock& lock) noexcept {
    QOR_CHECK(lock.retry_ >= -1);
    for (;;) {
        std::uint32_t seen = 0;
        if (lock.word_.compare_exchange_strong(seen, 1, std::memory_order_acquire)) break;
        QOR_CHECK(seen == 1);
        if (lock.retry_ > 0) {
            SleepMilliseconds(static_cast<std::uint32_t>(lock.retry_));
        } else if (lock.retry_ == 0) {
            YieldProcessorTime();
        }
    }
    Release();
    lock_ = &lock;
}

void SpinLockGuard::Release() noexcept {
    if (lock_ == nullptr) return;
    std::uint32_t seen = 1;
    QOR_CHECK(lock_->word_.compare_exchange_strong(seen, 0, std::memory_order_release));
    lock_ = nullptr;
}

}  // namespace qor
