#include "runtime/sync/MutexHolder.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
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

#include "runtime/base/LittleEndian.h"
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

// The process id, asked for once: every lock and release needs it. A forked
// child forgets the parent's at once and asks for its own.
std::atomic<std::uint32_t> knownProcessId{0};

void ForgetProcessId() noexcept { knownProcessId.store(0, std::memory_order_relaxed); }

std::uint32_t ProcessId() noexcept {
    std::uint32_t pid = knownProcessId.load(std::memory_order_relaxed);
    if (pid != 0) return pid;
    static const int forgetInChild = pthread_atfork(nullptr, nullptr, ForgetProcessId);
    pid = static_cast<std::uint32_t>(getpid());
    // Without the fork handler the id is asked for every time.
    if (forgetInChild == 0) knownProcessId.store(pid, std::memory_order_relaxed);
    return pid;
}

// The calling thread's key: the process id and a serial number of the
// thread within the process, so that it is unique on the machine while the
// thread lives and is not reused by a later thread of the process.
std::uint64_t CurrentOwnerKey() noexcept {
    static std::atomic<std::uint32_t> nextSerial{1};
    thread_local const std::uint32_t serial = nextSerial.fetch_add(1, std::memory_order_relaxed);
    return (static_cast<std::uint64_t>(ProcessId()) << 32) | serial;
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
    virtual ResultCode Release() noexcept { return ReleaseRobustLock(Lock()); }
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

// A named mutex: in this process, a process-private robust mutex gives
// threads their exclusion, owner recursion and abandonment by a thread that
// ends holding it; between processes, an open-file-description write lock on
// a lock file gives the exclusion, taken when a thread of this process comes
// to own the mutex and let go when its ownership ends. The kernel drops that
// lock when the holding process ends, and no bytes anyone writes into the
// file can wedge or break it: the file's content is only the holder's record.
//
// The lock file is /dev/shm/qor-lock-<name>, mode 0666 whatever the umask so
// that every user's processes share it. Its content, little-endian:
//   bytes 0-3   kHeldMark while a process holds the lock, cleared (zero)
//               before it lets go. Found set by a new holder, it means the
//               previous holder ended holding it: the mutex is abandoned.
//   bytes 4-7   the holder's process id (for people reading the file).
//   bytes 8-15  kept for a 64-bit change counter that holders may read and
//               write under the lock; any value is valid, so garbage there
//               can only read as a change, never as an error.
// Anything else in the file, or a shorter file, is ignored. Another user can
// write into it (at worst one acquisition then answers "abandoned") and can
// take the lock and hold it, which delays every other host as a slow holder
// would; nothing more.
constexpr std::uint32_t kHeldMark = 0x444C4548u;  // "HELD"
constexpr char kLockDirectory[] = "/dev/shm";

struct NamedLock {
    RobustLock local;
    int fd = -1;            // the lock file while a holder has it open
    unsigned holders = 0;   // open holders in this process
    bool fileHeld = false;  // touched by the owner of `local` only
};

// Opens the lock file as the library opens its files: never through a link
// in the last component, only a regular file, and without waiting in open()
// (this layer sits below the streams, so it makes the calls itself).
// 0 when this call created the file, rc::kObjectExisted when it was there.
ResultCode OpenLockFile(const std::string& path, int* out) noexcept {
    constexpr int kFlags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    for (int attempt = 0; attempt < 8; ++attempt) {
        bool created = true;
        int fd = open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
        if (fd < 0 && errno == EEXIST) {
            created = false;
            fd = open(path.c_str(), kFlags);
            if (fd < 0 && errno == ENOENT) continue;  // removed in between
        }
        if (fd < 0) return errno == ELOOP ? rc::kLinkRefused : ResultFromErrno(errno);
        struct stat info {};
        ResultCode r = 0;
        const int status = fcntl(fd, F_GETFL);
        if (fstat(fd, &info) != 0) {
            r = ResultFromErrno(errno);
        } else if (!S_ISREG(info.st_mode)) {
            r = rc::kNotRegularFile;
        } else if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
            r = ResultFromErrno(errno);
        } else if (created && fchmod(fd, 0666) != 0) {
            r = ResultFromErrno(errno);
        }
        if (r < 0) {
            close(fd);
            return r;
        }
        *out = fd;
        return created ? 0 : rc::kObjectExisted;
    }
    return rc::kNotPrepared;
}

int FileLockRequest(int fd, short type, int command) noexcept {
    struct flock request {};
    request.l_type = type;
    request.l_whence = SEEK_SET;
    request.l_start = 0;
    request.l_len = 1;  // one byte stands for the whole file
    int e;
    do {
        e = fcntl(fd, command, &request) == 0 ? 0 : errno;
    } while (e == EINTR && command == F_OFD_SETLKW);
    return e;
}

std::uint64_t MonotonicMilliseconds() noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

// Takes the file lock within `milliseconds` of `start` (kInfinite: as long as
// it takes, in the kernel). A bounded wait tries without blocking and pauses
// between tries, from 1 ms growing to 10 ms, so a lock that is let go is
// taken within about 10 ms.
ResultCode TakeFileLock(int fd, std::uint32_t milliseconds, std::uint64_t start) noexcept {
    if (milliseconds == kInfinite) {
        const int e = FileLockRequest(fd, F_WRLCK, F_OFD_SETLKW);
        return e == 0 ? 0 : ResultFromErrno(e);
    }
    long pause = 1;
    for (;;) {
        const int e = FileLockRequest(fd, F_WRLCK, F_OFD_SETLK);
        if (e == 0) return 0;
        if (e != EAGAIN && e != EACCES && e != EINTR) return ResultFromErrno(e);
        const std::uint64_t waited = MonotonicMilliseconds() - start;
        if (waited >= milliseconds) return rc::kWaitTimeout;
        const std::uint64_t left = milliseconds - waited;
        const long step = left < static_cast<std::uint64_t>(pause) ? static_cast<long>(left) : pause;
        const timespec delay{0, step * 1000000L};
        nanosleep(&delay, nullptr);
        if (pause < 10) ++pause;
    }
}

// Reads the record of a lock just taken and writes this holder's: true when
// the previous holder ended holding it.
bool MarkHeld(int fd) noexcept {
    unsigned char record[8] = {};
    const bool abandoned = pread(fd, record, 4, 0) == 4 && GetLittleEndian<4>(record) == kHeldMark;
    const std::uint32_t pid = ProcessId();
    PutLittleEndian<4>(record, kHeldMark);
    PutLittleEndian<4>(record + 4, pid);
    // A record that cannot be written (a full file system) costs only a
    // later holder's abandoned answer; the lock itself is held.
    (void)!pwrite(fd, record, sizeof(record), 0);
    return abandoned;
}

void ReleaseFileLock(int fd) noexcept {
    const unsigned char cleared[8] = {};
    (void)!pwrite(fd, cleared, sizeof(cleared), 0);
    FileLockRequest(fd, F_UNLCK, F_OFD_SETLK);
}

std::uint32_t Remaining(std::uint32_t milliseconds, std::uint64_t start) noexcept {
    if (milliseconds == kInfinite) return kInfinite;
    const std::uint64_t waited = MonotonicMilliseconds() - start;
    return waited >= milliseconds ? 0 : static_cast<std::uint32_t>(milliseconds - waited);
}

void ForgetHolder(NamedLock* lock) noexcept;

// The holder's handle for a named mutex. The in-process lock stays for the
// life of the process (and is reused when the name is opened again): a
// thread may still own its robust mutex when the holder is closed, and the
// system finds a robust mutex through its address when its owner ends. The
// lock file is closed with the last holder of the name.
class SharedMutex final : public MutexObject {
public:
    explicit SharedMutex(NamedLock* lock) noexcept : lock_(lock) {}
    ~SharedMutex() override { ForgetHolder(lock_); }
    RobustLock* Lock() noexcept override { return &lock_->local; }

    ResultCode Wait(std::uint32_t milliseconds) noexcept override {
        const std::uint64_t start = MonotonicMilliseconds();
        const ResultCode local = WaitOnRobustLock(&lock_->local, milliseconds);
        if (local < 0 || local == rc::kWaitTimeout) return local;
        // Owned by this thread already, or taken over from a thread of this
        // process that ended owning it: the file lock came with it.
        if (lock_->local.depth > 1 || lock_->fileHeld) return local;
        const ResultCode file = TakeFileLock(lock_->fd, Remaining(milliseconds, start), start);
        if (file < 0 || file == rc::kWaitTimeout) {
            ReleaseRobustLock(&lock_->local);
            return file;
        }
        lock_->fileHeld = true;
        return MarkHeld(lock_->fd) ? rc::kMutexAbandoned : local;
    }

    ResultCode Release() noexcept override {
        RobustLock& local = lock_->local;
        if (local.owner.load(std::memory_order_relaxed) != CurrentOwnerKey()) {
            return ResultFromWin32Error(kErrorNotOwner, Severity::Error);
        }
        if (local.depth == 1 && lock_->fileHeld) {
            lock_->fileHeld = false;
            ReleaseFileLock(lock_->fd);
        }
        return ReleaseRobustLock(&local);
    }

private:
    NamedLock* lock_;
};

// The named locks this process has opened, by file path.
struct OpenedLocks {
    std::mutex lock;
    std::map<std::string, NamedLock*> byPath;
};

OpenedLocks& Opened() {
    static OpenedLocks* locks = new OpenedLocks;  // never destroyed: see SharedMutex
    return *locks;
}

// The last holder of a name closes its lock file, unless a thread still owns
// the mutex. A thread that ended owning it left the file lock held; closing
// lets go of that and leaves the held mark, so that the next holder, in any
// process, is told the mutex was abandoned.
void ForgetHolder(NamedLock* lock) noexcept {
    OpenedLocks& opened = Opened();
    std::lock_guard<std::mutex> guard(opened.lock);
    if (--lock->holders != 0 || lock->fd < 0) return;
    RobustLock& local = lock->local;
    if (local.owner.load(std::memory_order_relaxed) == CurrentOwnerKey()) return;
    const int e = pthread_mutex_trylock(&local.mutex);
    if (e != 0 && e != EOWNERDEAD) return;
    if (e == EOWNERDEAD) pthread_mutex_consistent(&local.mutex);
    close(lock->fd);
    lock->fd = -1;
    lock->fileHeld = false;
    local.owner.store(0, std::memory_order_relaxed);
    local.depth = 0;
    pthread_mutex_unlock(&local.mutex);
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
    std::string out = "/qor-lock-";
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
    // Linux objects carry no access list: the lock file is open to every
    // user instead.
    (void)securityDescriptor;
    if (count == kToTerminator) count = name == nullptr ? 0 : TextLength(name);
    if (count == 0) return Create();
    QOR_CHECK(!HasHandle());
    NamedLock* named = nullptr;
    ResultCode r;
    try {
        const std::string path = kLockDirectory + SharedObjectNameForMutex(name, count);
        OpenedLocks& opened = Opened();
        std::lock_guard<std::mutex> guard(opened.lock);
        auto found = opened.byPath.find(path);
        if (found != opened.byPath.end()) {
            named = found->second;
            r = rc::kObjectExisted;
            if (named->fd < 0) {
                r = OpenLockFile(path, &named->fd);
                if (r < 0) return r;
            }
        } else {
            int fd = -1;
            r = OpenLockFile(path, &fd);
            if (r < 0) return r;
            named = new (std::nothrow) NamedLock;
            const int e = named != nullptr ? InitialiseRobustLock(&named->local, false) : ENOMEM;
            if (e != 0) {
                delete named;
                close(fd);
                return ResultFromErrno(e);
            }
            named->fd = fd;
            try {
                opened.byPath.emplace(path, named);
            } catch (const std::bad_alloc&) {
                pthread_mutex_destroy(&named->local.mutex);
                delete named;
                close(fd);
                return rc::kOutOfMemory;
            }
        }
        ++named->holders;
    } catch (const std::bad_alloc&) {
        return rc::kOutOfMemory;
    } catch (const std::system_error&) {
        return rc::kUnexpectedException;
    }
    auto* mutex = new (std::nothrow) SharedMutex(named);
    if (mutex == nullptr) {
        ForgetHolder(named);
        return rc::kOutOfMemory;
    }
    Adopt(static_cast<KernelObject*>(mutex));
    return r;
}

ResultCode MutexHolder::Release() noexcept { return static_cast<MutexObject*>(AsKernelObject(Handle()))->Release(); }

}  // namespace qor
