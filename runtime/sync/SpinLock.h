// A user-mode lock for short sections, and the word that guards a
// process-wide object created on first use.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/errors/AssertFailed.h"
#include "runtime/sync/Delay.h"

namespace qor {

class SpinLock {
public:
    // retryMilliseconds: the sleep between attempts; 0 yields, -1 retries at once.
    explicit constexpr SpinLock(std::int32_t retryMilliseconds = 0) noexcept : retry_(retryMilliseconds) {}
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

private:
    friend class SpinLockGuard;
    std::atomic<std::uint32_t> word_{0};  // 0 free, 1 taken
    std::int32_t retry_;
};

class SpinLockGuard {
public:
    SpinLockGuard() noexcept = default;
    explicit SpinLockGuard(SpinLock& lock) noexcept { Acquire(lock); }
    ~SpinLockGuard() { Release(); }
    SpinLockGuard(const SpinLockGuard&) = delete;
    SpinLockGuard& operator=(const SpinLockGuard&) = delete;

    // Takes the lock, then lets go of a lock this guard held before.
    void Acquire(SpinLock& lock) noexcept;
    void Release() noexcept;
    bool Held() const noexcept { return lock_ != nullptr; }

private:
    SpinLock* lock_ = nullptr;
};

// The life of a process-wide object created on first use and destroyed at
// unload: 0 not created, 1 being created, 2 ready, 3 in use, 4 destroyed.
// One user at a time holds the object (state 3).
class ProcessObjectWord {
public:
    // Creates the object on first use (create() is called once, by one
    // thread), then takes it for the caller. Returns false when the object
    // has been destroyed already; otherwise the caller must call EndUse.
    template <typename Create>
    bool BeginUse(Create&& create) noexcept {
        for (;;) {
            std::uint32_t seen = 0;
            if (word_.compare_exchange_strong(seen, 1, std::memory_order_acq_rel)) {
                create();
                word_.fetch_add(1, std::memory_order_acq_rel);
                continue;
            }
            if (seen == 2) {
                if (word_.compare_exchange_strong(seen, 3, std::memory_order_acq_rel)) return true;
                continue;
            }
            if (seen == 4) return false;
            QOR_CHECK(seen == 1 || seen == 3 || seen == 0);
            YieldProcessorTime();
        }
    }

    void EndUse() noexcept {
        std::uint32_t seen = 3;
        QOR_CHECK(word_.compare_exchange_strong(seen, 2, std::memory_order_acq_rel));
    }

    // At unload: waits for creation or use to end, destroys the object when
    // it was created (destroy() is called then), and marks it destroyed.
    template <typename Destroy>
    void Unload(Destroy&& destroy) noexcept {
        for (;;) {
            std::uint32_t seen = 0;
            if (word_.compare_exchange_strong(seen, 3, std::memory_order_acq_rel)) break;
            if (seen == 2 && word_.compare_exchange_strong(seen, 3, std::memory_order_acq_rel)) {
                destroy();
                break;
            }
            if (seen == 4) return;
            YieldProcessorTime();
        }
        word_.store(4, std::memory_order_release);
    }

    std::uint32_t State() const noexcept { return word_.load(std::memory_order_acquire); }

private:
    std::atomic<std::uint32_t> word_{0};
};

}  // namespace qor
