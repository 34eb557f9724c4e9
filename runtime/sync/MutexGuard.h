// Holds one mutex for a scope; an abandoned mutex counts as acquired.
#pragma once

#include "runtime/sync/MutexHolder.h"

namespace qor {

class MutexGuard {
public:
    MutexGuard() noexcept = default;
    ~MutexGuard() { Release(); }
    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;

    // Waits for the mutex without a time limit, then lets go of the mutex held
    // before (if any). The guard holds the new mutex exactly when the wait
    // succeeded; the wait's result is returned.
    ResultCode Acquire(MutexHolder& mutex) noexcept;
    // The same with a time limit: rc::kWaitTimeout leaves the guard as it
    // was (holding the mutex of before, if any).
    ResultCode AcquireWithin(MutexHolder& mutex, std::uint32_t milliseconds) noexcept;
    // Releases the mutex when held and clears the guard.
    void Release() noexcept;

    bool Held() const noexcept { return held_; }

private:
    MutexHolder* mutex_ = nullptr;
    bool held_ = false;
};

}  // namespace qor
