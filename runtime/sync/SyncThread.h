// A thread object: derived classes supply Run, whose result becomes the
// thread's exit status. The object outlives its thread: it may be destroyed
// only once the thread has ended or has finished everything it does with the
// object (Finished()).
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/sync/EventHolder.h"
#include "runtime/sync/MutexHolder.h"

namespace qor {

class SyncThread : public HandleHolder {
public:
    SyncThread() noexcept;
    // Teardown: the thread must have ended or be past its last use of the
    // object; anything else is a programming error. Closes the stop request,
    // then the thread.
    ~SyncThread() override;

    // Starts a new thread running Run. Refused with rc::kThreadRunning while an
    // earlier thread of this object still runs; otherwise the stop request is
    // reset (created the first time) and a new thread starts.
    ResultCode Start() noexcept;

    // Signals the stop request; Run is expected to test it and end. To wait
    // for the end, wait on the thread itself (Wait). Before the first start
    // there is no stop request yet: rc::kNotAvailable.
    ResultCode RequestStop() noexcept { return stopRequest_->HasHandle() ? stopRequest_->Set() : rc::kNotAvailable; }
    EventHolder& StopRequest() noexcept { return *stopRequest_; }

    // The exit status of the ended thread (Run's result), or
    // rc::kThreadStillRunning while it still runs.
    ResultCode ExitStatus(ResultCode* status) const noexcept;

    std::uint32_t ThreadId() const noexcept { return threadId_; }
    // Set by the thread itself once Run and AfterRun have returned.
    bool Finished() const noexcept { return finished_.load(std::memory_order_acquire); }
    // Set when a start was attempted.
    bool Started() const noexcept { return started_; }

protected:
    virtual ResultCode Run() = 0;
    // Called on the thread after Run returns; does nothing by default.
    virtual void AfterRun() {}

private:
    // The thread's own part: Run inside the frame that ends the process on an
    // escaping fault or exception, then AfterRun, then Finished. Returns Run's
    // result. Defined by the platform half.
    static ResultCode RunOnThread(SyncThread* thread) noexcept;
    ResultCode StartPlatformThread() noexcept;
    bool ThreadHasEnded() const noexcept;

    std::uint32_t threadId_ = 0;
    EventHolder stopRequestStorage_;
    EventHolder* stopRequest_;
    std::atomic<bool> finished_{false};
    bool started_ = false;

    friend struct SyncThreadAccess;
};

}  // namespace qor
