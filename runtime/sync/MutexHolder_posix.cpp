#include "runtime/sync/MutexHolder.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <system_error>

#include "runtime/errors/AssertFailed.h"
#include "runtime/sync/KernelObject_posix.h"
#include "runtime/sync/NamedMutex_posix.h"

namespace qor {
namespace {

// Releasing a mutex that the caller does not own (ERROR_NOT_OWNER), as on Windows.
constexpr std::uint32_t kErrorNotOwner = 288;

// The lock behind every mutex: a robust pthread mutex, taken once by its
// owner, and the owner's key and depth for owner recursion. The owner key
// is written only by the thread that has just taken the pthread mutex and
// cleared by the owner before it lets go; the depth is touched by the owner
// only. A thread or process that dies while owning it leaves the mutex
// abandoned, and the next waiter takes it over.
struct RobustLock {
    pthread_mutex_t mutex;
    std::atomic<std::uint64_t> owner;
    std::uint32_t depth;
};

static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "the owner key must work across processes");

// The calling thread's key: the process id and a serial number of the
// thread within the process, so that it is unique on the machine while the
// thread lives and is not reused by a later thread of the process.
std::uint64_t CurrentOwnerKey() noexcept {
    static std::atomic<std::uint32_t> nextSerial{1};
    thread_local const std::uint32_t serial = nextSerial.fetch_add(1, std::memory_order_relaxed);
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(getpid())) << 32) | serial;
}

int InitialiseRobustLock(RobustLock* lock, bool shared) noexcept {
    lock->owner.store(0, std::memory_order_relaxed);
    lock->depth = 0;
    pthread_mutexattr_t attributes;
    int e = pthread_mutexattr_init(&attributes);
    if (e != 0) return e;
    e = pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    if (e == 0 && shared) e = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    if (e == 0) e = pthread_mutex_init(&lock->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    return e;
}

int TakePthreadMutex(pthread_mutex_t* mutex, std::uint32_t milliseconds) noexcept {
    if (milliseconds == kInfinite) return pthread_mutex_lock(mutex);
    // A first attempt without waiting also picks up a mutex whose owner died
    // before the wait began, the common abandoned case.
    const int first = pthread_mutex_trylock(mutex);
    if (milliseconds == 0 || first != EBUSY) return first;
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += static_cast<time_t>(milliseconds / 1000);
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    int e;
    do {
        e = pthread_mutex_timedlock(mutex, &deadline);
    } while (e == EINTR);
    return e;
}

ResultCode WaitOnRobustLock(RobustLock* lock, std::uint32_t milliseconds) noexcept {
    const std::uint64_t me = CurrentOwnerKey();
    if (lock->owner.load(std::memory_order_relaxed) == me) {
        if (lock->depth == 0xFFFFFFFFu) return ResultFromErrno(EAGAIN);
        ++lock->depth;
        return 0;
    }
    const int e = TakePthreadMutex(&lock->mutex, milliseconds);
    switch (e) {
        case 0:
            lock->owner.store(me, std::memory_order_relaxed);
            lock->depth = 1;
            return 0;
        case EOWNERDEAD:
            // The owner died holding it: repair it and own it, as an abandoned
            // mutex is owned by the waiter that notices.
            pthread_mutex_consistent(&lock->mutex);
            lock->owner.store(me, std::memory_order_relaxed);
            lock->depth = 1;
            return rc::kMutexAbandoned;
        case EBUSY:
        case ETIMEDOUT:
            return rc::kWaitTimeout;
        default:
            return ResultFromErrno(e);
    }
}

ResultCode ReleaseRobustLock(RobustLock* lock) noexcept {
    if (lock->owner.load(std::memory_order_relaxed) != CurrentOwnerKey()) {
        return ResultFromWin32Error(kErrorNotOwner, Severity::Error);
    }
    if (--lock->depth != 0) return 0;
    lock->owner.store(0, std::memory_order_relaxed);
    const int e = pthread_mutex_unlock(&lock->mutex);
    return e == 0 ? 0 : ResultFromErrno(e);
}

class MutexObject : public KernelObject {
public:
    virtual RobustLock* Lock() noexcept = 0;
    ResultCode Wait(std::uint32_t milliseconds) noexcept override { return WaitOnRobustLock(Lock(), milliseconds); }
};

// A mutex for the threads of this process. A robust mutex stays on its
// owner's list of held mutexes, which the system walks when the owner ends;
// its memory must therefore outlive any owner.
struct LocalMutex {
    RobustLock lock;

    // Closing: a mutex that is free, abandoned or owned by the caller is let
    // go and freed; one that another thread still owns is left in place (its
    // memory is not reused), as that owner will still end with it held.
    static void Dispose(LocalMutex* local) noexcept {
        RobustLock& lock = local->lock;
        if (lock.owner.load(std::memory_order_relaxed) != CurrentOwnerKey()) {
            const int e = pthread_mutex_trylock(&lock.mutex);
            if (e != 0 && e != EOWNERDEAD) return;
            if (e == EOWNERDEAD) pthread_mutex_consistent(&lock.mutex);
        }
        lock.owner.store(0, std::memory_order_relaxed);
        pthread_mutex_unlock(&lock.mutex);
        pthread_mutex_destroy(&lock.mutex);
        delete local;
    }
};

// The holder's handle for an unnamed mutex: closing it disposes of the mutex.
class LocalMutexHandle final : public MutexObject {
public:
    explicit LocalMutexHandle(LocalMutex* mutex) noexcept : mutex_(mutex) {}
    ~LocalMutexHandle() override { LocalMutex::Dispose(mutex_); }
    RobustLock* Lock() noexcept override { return &mutex_->lock; }

private:
    LocalMutex* mutex_;
};

// The block in the shared-memory object: the mutex and the mark that the
// creator has finished setting it up.
struct SharedMutexBlock {
    std::atomic<std::uint32_t> ready;
    std::uint32_t layout;
    RobustLock lock;
};

constexpr std::uint32_t kReadyMark = 0x51524D59u;  // set last by the creator
constexpr std::uint32_t kLayout = static_cast<std::uint32_t>(sizeof(SharedMutexBlock));
// How long an opener waits for the creator to finish setting the block up.
constexpr int kSetupWaitSteps = 2000;  // of 1 ms each

static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "the ready mark must work across processes");

// A mutex shared through a named shared-memory object. The object is never
// removed: another process may be about to open it, and removing it then
// would give that process a second mutex of the same name. Its mapping stays
// for the life of the process (and is reused when the name is opened again):
// the system finds an owner's robust mutexes through their addresses when the
// owner ends, so they must stay mapped, even after the holder was closed.
class SharedMutex final : public MutexObject {
public:
    explicit SharedMutex(SharedMutexBlock* block) noexcept : block_(block) {}
    RobustLock* Lock() noexcept override { return &block_->lock; }

private:
    SharedMutexBlock* block_;
};

// The blocks this process has mapped, by object name.
struct MappedBlocks {
    std::mutex lock;
    std::map<std::string, SharedMutexBlock*> byName;
};

MappedBlocks& Mapped() {
    static MappedBlocks* blocks = new MappedBlocks;  // never destroyed: see SharedMutex
    return *blocks;
}

void PauseOneMillisecond() noexcept {
    const timespec step{0, 1000000L};
    nanosleep(&step, nullptr);
}

SharedMutexBlock* MapBlock(int fd) noexcept {
    void* view = mmap(nullptr, sizeof(SharedMutexBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return view == MAP_FAILED ? nullptr : static_cast<SharedMutexBlock*>(view);
}

// Creates the object, which did not exist: size, mutex, then the ready mark.
ResultCode SetUpNewBlock(int fd, SharedMutexBlock** out) noexcept {
    // World access whatever the umask: every user's processes share the mutex.
    if (fchmod(fd, 0666) != 0) return ResultFromErrno(errno);
    if (ftruncate(fd, static_cast<off_t>(sizeof(SharedMutexBlock))) != 0) return ResultFromErrno(errno);
    SharedMutexBlock* block = MapBlock(fd);
    if (block == nullptr) return ResultFromErrno(errno);
    block->layout = kLayout;
    const int e = InitialiseRobustLock(&block->lock, true);
    if (e != 0) {
        munmap(block, sizeof(SharedMutexBlock));
        return ResultFromErrno(e);
    }
    block->ready.store(kReadyMark, std::memory_order_release);
    *out = block;
    return 0;
}

// Opens an object that another process created; waits for it to be set up
// and checks that it holds a block of this layout.
ResultCode OpenExistingBlock(int fd, SharedMutexBlock** out) noexcept {
    struct stat info {};
    for (int step = 0;; ++step) {
        if (fstat(fd, &info) != 0) return ResultFromErrno(errno);
        if (!S_ISREG(info.st_mode)) return rc::kInvalidData;
        if (info.st_size != 0) break;
        if (step == kSetupWaitSteps) return rc::kNotPrepared;
        PauseOneMillisecond();
    }
    if (info.st_size != static_cast<off_t>(sizeof(SharedMutexBlock))) return rc::kInvalidData;
    SharedMutexBlock* block = MapBlock(fd);
    if (block == nullptr) return ResultFromErrno(errno);
    for (int step = 0; block->ready.load(std::memory_order_acquire) != kReadyMark; ++step) {
        if (step == kSetupWaitSteps) {
            munmap(block, sizeof(SharedMutexBlock));
            return rc::kNotPrepared;
        }
        PauseOneMillisecond();
    }
    if (block->layout != kLayout) {
        munmap(block, sizeof(SharedMutexBlock));
        return rc::kInvalidData;
    }
    *out = block;
    return 0;
}

// Creates the named block or opens the existing one: 0 or rc::kObjectExisted.
ResultCode CreateOrOpenBlock(const std::string& objectName, SharedMutexBlock** out) noexcept {
    // The object can vanish between a failed create and the open only when
    // someone removes it by hand; a few retries cover that.
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = shm_open(objectName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            const ResultCode r = SetUpNewBlock(fd, out);
            close(fd);
            if (r < 0) shm_unlink(objectName.c_str());
            return r;
        }
        if (errno != EEXIST) return ResultFromErrno(errno);
        fd = shm_open(objectName.c_str(), O_RDWR | O_CLOEXEC, 0);
        if (fd < 0) {
            if (errno == ENOENT) continue;
            return ResultFromErrno(errno);
        }
        const ResultCode r = OpenExistingBlock(fd, out);
        close(fd);
        return r < 0 ? r : rc::kObjectExisted;
    }
    return rc::kNotPrepared;
}

// Two independent 64-bit FNV-1a sums over the name's bytes.
void HashName(const WideChar* name, std::size_t count, std::uint64_t* first, std::uint64_t* second) noexcept {
    std::uint64_t a = 0xcbf29ce484222325ull;
    std::uint64_t b = 0x84222325cbf29ce4ull;
    constexpr std::uint64_t kPrime = 0x100000001b3ull;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char bytes[2] = {static_cast<unsigned char>(name[i] & 0xFF),
                                        static_cast<unsigned char>(name[i] >> 8)};
        for (unsigned char byte : bytes) {
            a = (a ^ byte) * kPrime;
            b = (b ^ static_cast<unsigned char>(byte ^ 0x5A)) * kPrime;
            b ^= b >> 29;
        }
    }
    *first = a;
    *second = b;
}

void AppendHex(std::string& out, std::uint64_t value, int digits) {
    static const char kDigits[] = "0123456789abcdef";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kDigits[(value >> shift) & 0xF]);
}

}  // namespace

std::string SharedObjectNameForMutex(const WideChar* name, std::size_t count) {
    if (count == kToTerminator) count = TextLength(name);
    std::string out = "/qor-";
    for (std::size_t i = 0; i < count; ++i) {
        const WideChar c = name[i];
        const bool plain =
            (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('_');
            AppendHex(out, c, 4);
        }
    }
    // The name after the leading '/' must fit in one file name.
    constexpr std::size_t kLimit = NAME_MAX + 1;
    if (out.size() > kLimit) {
        std::uint64_t first = 0;
        std::uint64_t second = 0;
        HashName(name, count, &first, &second);
        out.resize(kLimit - 33);
        out.push_back('~');
        AppendHex(out, first, 16);
        AppendHex(out, second, 16);
    }
    return out;
}

ResultCode MutexHolder::Create() noexcept {
    QOR_CHECK(!HasHandle());
    auto* mutex = new (std::nothrow) LocalMutex;
    if (mutex == nullptr) return rc::kOutOfMemory;
    const int e = InitialiseRobustLock(&mutex->lock, false);
    if (e != 0) {
        delete mutex;
        return ResultFromErrno(e);
    }
    auto* handle = new (std::nothrow) LocalMutexHandle(mutex);
    if (handle == nullptr) {
        LocalMutex::Dispose(mutex);
        return rc::kOutOfMemory;
    }
    Adopt(static_cast<KernelObject*>(handle));
    return 0;
}

ResultCode MutexHolder::CreateNamed(const WideChar* name, std::size_t count, const void* securityDescriptor) noexcept {
    // Linux objects carry no access list: the shared-memory object is open
    // to every user instead.
    (void)securityDescriptor;
    if (count == kToTerminator) count = name == nullptr ? 0 : TextLength(name);
    if (count == 0) return Create();
    QOR_CHECK(!HasHandle());
    std::string objectName;
    try {
        objectName = SharedObjectNameForMutex(name, count);
    } catch (const std::bad_alloc&) {
        return rc::kOutOfMemory;
    }
    SharedMutexBlock* block = nullptr;
    ResultCode r;
    try {
        MappedBlocks& mapped = Mapped();
        std::lock_guard<std::mutex> lock(mapped.lock);
        auto found = mapped.byName.find(objectName);
        if (found != mapped.byName.end()) {
            block = found->second;
            r = rc::kObjectExisted;
        } else {
            r = CreateOrOpenBlock(objectName, &block);
            if (r < 0) return r;
            try {
                mapped.byName.emplace(objectName, block);
            } catch (const std::bad_alloc&) {
                munmap(block, sizeof(SharedMutexBlock));
                return rc::kOutOfMemory;
            }
        }
    } catch (const std::bad_alloc&) {
        return rc::kOutOfMemory;
    } catch (const std::system_error&) {
        return rc::kUnexpectedException;
    }
    auto* mutex = new (std::nothrow) SharedMutex(block);
    if (mutex == nullptr) return rc::kOutOfMemory;
    Adopt(static_cast<KernelObject*>(mutex));
    return r;
}

ResultCode MutexHolder::Release() noexcept {
    return ReleaseRobustLock(static_cast<MutexObject*>(AsKernelObject(Handle()))->Lock());
}

}  // namespace qor
