#include "runtime/sync/EventHolder.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "runtime/sync/KernelObject_posix.h"

namespace qor {
namespace {

// A manual-reset event: set wakes every waiter and stays set until reset.
class EventObject final : public KernelObject {
public:
    ResultCode Wait(std::uint32_t milliseconds) noexcept override {
        std::unique_lock<std::mutex> lock(mutex_);
        if (milliseconds == kInfinite) {
            changed_.wait(lock, [this] { return signalled_; });
            return 0;
        }
        if (milliseconds == 0) return signalled_ ? 0 : rc::kWaitTimeout;
        const bool set =
            changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return signalled_; });
        return set ? 0 : rc::kWaitTimeout;
    }

    void Set() noexcept {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            signalled_ = true;
        }
        changed_.notify_all();
    }

    void Reset() noexcept {
        std::lock_guard<std::mutex> lock(mutex_);
        signalled_ = false;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool signalled_ = false;
};

EventObject* AsEvent(void* handle) noexcept { return static_cast<EventObject*>(AsKernelObject(handle)); }

}  // namespace

ResultCode EventHolder::Create() noexcept {
    auto* event = new (std::nothrow) EventObject;
    if (event == nullptr) return rc::kOutOfMemory;
    Adopt(static_cast<KernelObject*>(event));
    return 0;
}

ResultCode EventHolder::Set() noexcept {
    AsEvent(Handle())->Set();
    return 0;
}

ResultCode EventHolder::Reset() noexcept {
    AsEvent(Handle())->Reset();
    return 0;
}

}  // namespace qor
