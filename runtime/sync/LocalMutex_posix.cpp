#include "runtime/sync/LocalMutex.h"

#include <new>

#include "runtime/errors/AssertFailed.h"
#include "runtime/sync/MutexHolder.h"

namespace qor {

// An unnamed mutex here is a process-private robust pthread mutex already:
// no system call while it is free, owner recursion, and abandonment when
// its owner thread ends.
struct LocalMutex::State {
    MutexHolder mutex;
};

ResultCode LocalMutex::Create() noexcept {
    QOR_CHECK(state_ == nullptr);
    State* state = new (std::nothrow) State;
    if (state == nullptr) return rc::kOutOfMemory;
    const ResultCode r = state->mutex.Create();
    if (r < 0) {
        delete state;
        return r;
    }
    state_ = state;
    return 0;
}

void LocalMutex::Close() noexcept {
    delete state_;
    state_ = nullptr;
}

ResultCode LocalMutex::Acquire() noexcept { return state_->mutex.Wait(kInfinite); }

ResultCode LocalMutex::TryAcquire() noexcept { return state_->mutex.Wait(0); }

ResultCode LocalMutex::Release() noexcept { return state_->mutex.Release(); }

void LocalMutex::ThreadEnding() noexcept {}

}  // namespace qor
