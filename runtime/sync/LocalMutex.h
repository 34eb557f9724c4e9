// A mutex for the threads of one process that makes no system call while it
// is free: taking and releasing it uncontended stays in user mode. It keeps
// what an unnamed kernel mutex gives: owner recursion, and a thread that
// ends holding it leaves it abandoned, so that the next waiter owns it and
// is told (rc::kMutexAbandoned).
#pragma once

#include <cstdint>

#include "runtime/errors/ResultCode.h"

namespace qor {

class LocalMutex {
public:
    LocalMutex() noexcept = default;
    ~LocalMutex() { Close(); }
    LocalMutex(const LocalMutex&) = delete;
    LocalMutex& operator=(const LocalMutex&) = delete;

    // Makes the mutex, free. Requires a closed one.
    ResultCode Create() noexcept;
    // Frees the mutex; nobody may hold or wait for it then.
    void Close() noexcept;
    bool IsCreated() const noexcept { return state_ != nullptr; }

    // Waits without a time limit: 0, or rc::kMutexAbandoned when the owner
    // ended holding it (the caller owns it then), or an error.
    ResultCode Acquire() noexcept;
    // The same without waiting: rc::kWaitTimeout while another thread owns it.
    ResultCode TryAcquire() noexcept;
    // Releases one level of ownership; the caller must own the mutex.
    ResultCode Release() noexcept;

    // A thread of the process ends normally (the library's thread detach):
    // lets go of what the thread kept for the mutexes it took.
    static void ThreadEnding() noexcept;

private:
    struct State;
    State* state_ = nullptr;
};

}  // namespace qor
