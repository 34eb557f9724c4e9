#include "runtime/sync/SyncThread.h"

#include <limits.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>

#include "runtime/sync/KernelObject_posix.h"

namespace qor {

struct SyncThreadAccess {
    static ResultCode Run(SyncThread* thread) noexcept { return SyncThread::RunOnThread(thread); }
};

namespace {

constexpr std::size_t kStackReserve = 0x100000;  // 1 MiB, as on Windows
// An exception that leaves Run ends the process with this status (the low
// byte of the Windows exit status 0xFFFFFFFF).
constexpr int kEscapedExceptionExitStatus = 255;

// What the thread and its holder share. The thread keeps its own reference,
// so the holder may be closed while the thread still runs.
struct ThreadShared {
    std::mutex mutex;
    std::condition_variable changed;
    SyncThread* thread = nullptr;
    std::uint32_t threadId = 0;
    bool registered = false;  // the thread has stored its id
    bool resumed = false;     // the holder has stored the handle; run may begin
    bool ended = false;       // run is over; exitStatus is valid
    ResultCode exitStatus = 0;
};

// The holder's handle for a thread: waits on its end; closing it joins an
// ended thread and detaches one that still runs.
class ThreadObject final : public KernelObject {
public:
    explicit ThreadObject(std::shared_ptr<ThreadShared> shared) noexcept : shared_(std::move(shared)) {}
    ~ThreadObject() override {
        if (!created_) return;
        bool ended;
        {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            ended = shared_->ended;
        }
        if (ended) {
            pthread_join(thread_, nullptr);
        } else {
            pthread_detach(thread_);
        }
    }

    ResultCode Wait(std::uint32_t milliseconds) noexcept override {
        std::unique_lock<std::mutex> lock(shared_->mutex);
        auto ended = [this] { return shared_->ended; };
        if (milliseconds == kInfinite) {
            shared_->changed.wait(lock, ended);
            return 0;
        }
        if (milliseconds == 0) return shared_->ended ? 0 : rc::kWaitTimeout;
        return shared_->changed.wait_for(lock, std::chrono::milliseconds(milliseconds), ended) ? 0 : rc::kWaitTimeout;
    }

    bool Ended(ResultCode* status) noexcept {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        if (shared_->ended) *status = shared_->exitStatus;
        return shared_->ended;
    }

    ThreadShared& Shared() noexcept { return *shared_; }
    pthread_t thread_{};
    bool created_ = false;

private:
    std::shared_ptr<ThreadShared> shared_;
};

void* ThreadEntry(void* parameter) {
    std::shared_ptr<ThreadShared> shared(std::move(*static_cast<std::shared_ptr<ThreadShared>*>(parameter)));
    delete static_cast<std::shared_ptr<ThreadShared>*>(parameter);
    SyncThread* thread;
    {
        // Like a thread created suspended: announce the id, then wait until
        // the holder has stored the handle.
        std::unique_lock<std::mutex> lock(shared->mutex);
        shared->threadId = static_cast<std::uint32_t>(syscall(SYS_gettid));
        shared->registered = true;
        shared->changed.notify_all();
        shared->changed.wait(lock, [&] { return shared->resumed; });
        thread = shared->thread;
    }
    const ResultCode result = SyncThreadAccess::Run(thread);
    // The object may be gone from here on; only the shared record is used.
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->exitStatus = result;
        shared->ended = true;
    }
    shared->changed.notify_all();
    return nullptr;
}

}  // namespace

ResultCode SyncThread::RunOnThread(SyncThread* thread) noexcept {
    ResultCode result = 0;
    try {
        result = thread->Run();
        thread->AfterRun();
    } catch (...) {
        // Nothing can handle it here: end the whole process.
        _exit(kEscapedExceptionExitStatus);
    }
    // Last use of the object by this thread.
    thread->finished_.store(true, std::memory_order_release);
    return result;
}

ResultCode SyncThread::StartPlatformThread() noexcept {
    std::shared_ptr<ThreadShared> shared;
    std::shared_ptr<ThreadShared>* parameter = nullptr;
    ThreadObject* object = nullptr;
    try {
        shared = std::make_shared<ThreadShared>();
        parameter = new std::shared_ptr<ThreadShared>(shared);
        object = new ThreadObject(shared);
    } catch (const std::bad_alloc&) {
        delete parameter;
        return rc::kOutOfMemory;
    }
    shared->thread = this;

    pthread_attr_t attributes;
    int e = pthread_attr_init(&attributes);
    if (e == 0) {
        std::size_t stack = kStackReserve < static_cast<std::size_t>(PTHREAD_STACK_MIN)
                                ? static_cast<std::size_t>(PTHREAD_STACK_MIN)
                                : kStackReserve;
        e = pthread_attr_setstacksize(&attributes, stack);
        if (e == 0) e = pthread_create(&object->thread_, &attributes, ThreadEntry, parameter);
        pthread_attr_destroy(&attributes);
    }
    if (e != 0) {
        delete parameter;
        delete object;
        return ResultFromErrno(e);
    }
    object->created_ = true;

    std::uint32_t id;
    {
        std::unique_lock<std::mutex> lock(shared->mutex);
        shared->changed.wait(lock, [&] { return shared->registered; });
        id = shared->threadId;
    }
    HandleHolder::Close();
    Adopt(static_cast<KernelObject*>(object));
    threadId_ = id;
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->resumed = true;
    }
    shared->changed.notify_all();
    return 0;
}

ResultCode SyncThread::ExitStatus(ResultCode* status) const noexcept {
    auto* object = static_cast<ThreadObject*>(AsKernelObject(Handle()));
    return object->Ended(status) ? 0 : rc::kThreadStillRunning;
}

}  // namespace qor
