#include "runtime/sync/SyncThread.h"

#include "runtime/errors/AssertFailed.h"

namespace qor {

SyncThread::SyncThread() noexcept : stopRequest_(&stopRequestStorage_) {}

SyncThread::~SyncThread() {
    if (HasHandle()) {
        // The thread must have ended, or be past its last use of this object.
        QOR_CHECK(ThreadHasEnded() || Finished());
    }
    stopRequestStorage_.Close();
    HandleHolder::Close();
}

bool SyncThread::ThreadHasEnded() const noexcept {
    ResultCode status = 0;
    const ResultCode r = ExitStatus(&status);
    // A failed query means the holder does not hold a thread: a programming error.
    QOR_CHECK(r >= 0 || r == rc::kThreadStillRunning);
    return r >= 0;
}

ResultCode SyncThread::Start() noexcept {
    if (HasHandle() && Wait(0) == rc::kWaitTimeout) return rc::kThreadRunning;
    if (stopRequest_ == &stopRequestStorage_) {
        const ResultCode r =
            stopRequestStorage_.HasHandle() ? stopRequestStorage_.Reset() : stopRequestStorage_.Create();
        if (r < 0) return r;
    }
    started_ = true;
    // A restarted object is not finished until its new run has returned.
    finished_.store(false, std::memory_order_release);
    return StartPlatformThread();
}

}  // namespace qor
