#include "runtime/sync/LocalMutex.h"

#include <atomic>
#include <new>

#include "runtime/errors/AssertFailed.h"
#include "runtime/native/NativeSync_win.h"
#include "runtime/sync/SpinLock.h"

namespace qor {
namespace {

// The owner word: the owning thread's id, or one of these. Thread ids are
// multiples of four, so no thread has kHandedOver.
constexpr std::uint32_t kFree = 0;
// Released while threads wait: only a thread that is waiting already may
// take it, so that a thread taking and releasing it in a loop cannot starve
// the waiters (a kernel mutex hands itself to a waiter likewise).
constexpr std::uint32_t kHandedOver = 0xFFFFFFFFu;

// A waiter looks again this often, in case the wake-up went to a waiter that
// ended before it took the mutex.
constexpr std::uint32_t kWaitSliceMilliseconds = 100;
constexpr ACCESS_MASK kSynchronize = 0x00100000;
constexpr ACCESS_MASK kAllEventAccess = 0x1F0003;
constexpr ULONG kSynchronizationEvent = 1;  // a set wakes one waiter and resets
constexpr ULONG kWaitAny = 1;
constexpr NTSTATUS kStatusWaitSecond = 1;
constexpr NTSTATUS kStatusInvalidCid = static_cast<NTSTATUS>(0xC000000B);
constexpr std::uint32_t kErrorNotOwner = 288;  // as releasing a kernel mutex one does not own

// The thread-local slot's calls set the thread's last error; the caller's
// value is kept, as a kernel mutex's wait and release keep it.
class KeepLastError {
public:
    KeepLastError() noexcept : error_(GetLastError()) {}
    ~KeepLastError() { SetLastError(error_); }

private:
    DWORD error_;
};

ResultCode FromStatus(NTSTATUS status) noexcept { return ResultFromNtStatus(static_cast<std::uint32_t>(status)); }

NTSTATUS OpenThreadById(std::uint32_t id, HANDLE* thread) noexcept {
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, nullptr, 0, nullptr, nullptr);
    CLIENT_ID client{};
    client.UniqueThread = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(id));
    return ZwOpenThread(thread, kSynchronize, &attributes, &client);
}

// What a thread keeps once it has taken a local mutex: a handle to itself.
// While it is open the thread's id cannot go to a new thread, so a waiter
// that opens an owner by the id in the owner word reaches that very thread,
// alive or ended, and no new thread finds its own id there and takes itself
// for the owner of a mutex that an ended thread abandoned. A thread that ends normally owning nothing closes it; one
// that ends owning a mutex, or is terminated, keeps it until the last local
// mutex is closed.
struct ThreadRecord {
    HANDLE self = nullptr;
    std::uint32_t held = 0;  // levels owned, of every local mutex; its thread's own
    std::atomic<bool> inUse{false};
    ThreadRecord* next = nullptr;
};

// The records (reused once free) and the thread-local slot that points at
// the calling thread's one, while any local mutex exists.
std::atomic<ThreadRecord*> records{nullptr};
std::atomic<DWORD> recordSlot{TLS_OUT_OF_INDEXES};
std::uint32_t createdMutexes = 0;  // under recordsLock
SpinLock recordsLock;

ResultCode UseRecords() noexcept {
    SpinLockGuard guard(recordsLock);
    if (createdMutexes == 0) {
        const DWORD slot = TlsAlloc();
        if (slot == TLS_OUT_OF_INDEXES) return rc::kOutOfMemory;
        recordSlot.store(slot, std::memory_order_release);
    }
    ++createdMutexes;
    return 0;
}

// After the last local mutex: every record goes, with the handles of threads
// that still had one.
void DropRecords() noexcept {
    SpinLockGuard guard(recordsLock);
    if (--createdMutexes != 0) return;
    TlsFree(recordSlot.exchange(TLS_OUT_OF_INDEXES, std::memory_order_acq_rel));
    ThreadRecord* record = records.exchange(nullptr, std::memory_order_acq_rel);
    while (record != nullptr) {
        ThreadRecord* next = record->next;
        if (record->self != nullptr) ZwClose(record->self);
        delete record;
        record = next;
    }
}

// The calling thread's record, made on its first acquisition; null when its
// handle cannot be opened or no memory is left.
ThreadRecord* ThisThreadRecord() noexcept {
    const DWORD slot = recordSlot.load(std::memory_order_acquire);
    auto* record = static_cast<ThreadRecord*>(TlsGetValue(slot));
    if (record != nullptr) return record;
    HANDLE self = nullptr;
    if (OpenThreadById(GetCurrentThreadId(), &self) < 0) return nullptr;
    for (ThreadRecord* free = records.load(std::memory_order_acquire); free != nullptr; free = free->next) {
        bool inUse = false;
        if (free->inUse.compare_exchange_strong(inUse, true, std::memory_order_acq_rel)) {
            record = free;
            break;
        }
    }
    if (record == nullptr) {
        record = new (std::nothrow) ThreadRecord;
        if (record == nullptr) {
            ZwClose(self);
            return nullptr;
        }
        record->inUse.store(true, std::memory_order_relaxed);
        record->next = records.load(std::memory_order_relaxed);
        while (!records.compare_exchange_weak(record->next, record, std::memory_order_acq_rel)) {
        }
    }
    record->self = self;
    record->held = 0;
    TlsSetValue(slot, record);
    return record;
}

}  // namespace

struct LocalMutex::State {
    std::atomic<std::uint32_t> owner{kFree};
    std::uint32_t depth = 0;                // the owner's levels; touched by the owner only
    std::atomic<std::uint32_t> waiters{0};  // threads in the waiting loop
    HANDLE wake = nullptr;                  // set by a release that finds waiters

    ResultCode Take(bool wait) noexcept;
    // The owner word claimed for `me` from `seen`; the caller becomes owner.
    bool Claim(std::uint32_t seen, std::uint32_t me) noexcept {
        return owner.compare_exchange_strong(seen, me, std::memory_order_acquire);
    }
    ResultCode WaitForTurn(std::uint32_t me) noexcept;
};

ResultCode LocalMutex::Create() noexcept {
    QOR_CHECK(state_ == nullptr);
    ResultCode r = UseRecords();
    if (r < 0) return r;
    State* state = new (std::nothrow) State;
    if (state == nullptr) {
        DropRecords();
        return rc::kOutOfMemory;
    }
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, nullptr, native::kObjectAttributeBase, nullptr, nullptr);
    const NTSTATUS status = ZwCreateEvent(&state->wake, kAllEventAccess, &attributes, kSynchronizationEvent, FALSE);
    if (status < 0) {
        delete state;
        DropRecords();
        return FromStatus(status);
    }
    state_ = state;
    return 0;
}

void LocalMutex::Close() noexcept {
    if (state_ == nullptr) return;
    ZwClose(state_->wake);
    delete state_;
    state_ = nullptr;
    DropRecords();
}

ResultCode LocalMutex::Acquire() noexcept {
    const KeepLastError keep;
    return state_->Take(true);
}

ResultCode LocalMutex::TryAcquire() noexcept {
    const KeepLastError keep;
    return state_->Take(false);
}

ResultCode LocalMutex::State::Take(bool wait) noexcept {
    const std::uint32_t me = GetCurrentThreadId();
    if (owner.load(std::memory_order_relaxed) == me) {
        if (depth == 0xFFFFFFFFu) return rc::kOutOfMemory;
        ++depth;
        return 0;
    }
    // The record keeps this thread's id its own while the id may stand in
    // the owner word; without it a waiter could not tell a dead owner.
    ThreadRecord* record = ThisThreadRecord();
    if (record == nullptr) return rc::kOutOfMemory;
    ResultCode r = 0;
    if (!Claim(kFree, me)) {
        if (!wait) {
            // An owner that ended holding it is no owner: take it over.
            const std::uint32_t seen = owner.load(std::memory_order_acquire);
            // Handed over to waiters that have all gone (a wait failed): free.
            if (seen == kHandedOver && waiters.load(std::memory_order_seq_cst) == 0 && Claim(seen, me)) {
                depth = 1;
                ++record->held;
                return 0;
            }
            if (seen == kFree || seen == kHandedOver) return rc::kWaitTimeout;
            HANDLE thread = nullptr;
            const NTSTATUS opened = OpenThreadById(seen, &thread);
            bool ended = opened == kStatusInvalidCid;  // no such thread, as in the waiting loop
            if (opened >= 0) {
                LARGE_INTEGER now{};
                ended = ZwWaitForSingleObject(thread, FALSE, &now) == 0;
                ZwClose(thread);
            }
            if (!ended || !Claim(seen, me)) return rc::kWaitTimeout;
            r = rc::kMutexAbandoned;
        } else {
            r = WaitForTurn(me);
            if (r < 0) return r;
        }
    }
    depth = 1;
    ++record->held;
    return r;
}

// The contended path. A waiter waits on the wake event and on the owner
// thread itself, whose end without a release abandons the mutex.
ResultCode LocalMutex::State::WaitForTurn(std::uint32_t me) noexcept {
    waiters.fetch_add(1, std::memory_order_seq_cst);
    ResultCode result = 0;
    for (;;) {
        const std::uint32_t seen = owner.load(std::memory_order_seq_cst);
        if (seen == kFree || seen == kHandedOver) {
            if (Claim(seen, me)) break;
            continue;
        }
        HANDLE thread = nullptr;
        const NTSTATUS opened = OpenThreadById(seen, &thread);
        if (opened < 0) thread = nullptr;
        // The id still names the owner once its thread is open: the owner's
        // record keeps the id from being reused while it owns the mutex.
        if (owner.load(std::memory_order_seq_cst) != seen) {
            if (thread != nullptr) ZwClose(thread);
            continue;
        }
        if (opened == kStatusInvalidCid) {
            // No such thread: cannot happen while the owner's record holds
            // its id, but an owner that is gone is one that ended.
            if (Claim(seen, me)) {
                result = rc::kMutexAbandoned;
                break;
            }
            continue;
        }
        const HANDLE handles[2] = {wake, thread};
        LARGE_INTEGER slice = native::RelativeInterval(kWaitSliceMilliseconds);
        const NTSTATUS status = ZwWaitForMultipleObjects(thread != nullptr ? 2 : 1, handles, kWaitAny, FALSE, &slice);
        if (thread != nullptr) ZwClose(thread);
        if (status < 0) {
            result = FromStatus(status);
            break;
        }
        if (status == kStatusWaitSecond && Claim(seen, me)) {
            result = rc::kMutexAbandoned;
            break;
        }
    }
    waiters.fetch_sub(1, std::memory_order_seq_cst);
    return result;
}

ResultCode LocalMutex::Release() noexcept {
    const KeepLastError keep;
    State& s = *state_;
    if (s.owner.load(std::memory_order_relaxed) != GetCurrentThreadId()) {
        return ResultFromWin32Error(kErrorNotOwner, Severity::Error);
    }
    if (--s.depth != 0) return 0;
    auto* record = static_cast<ThreadRecord*>(TlsGetValue(recordSlot.load(std::memory_order_acquire)));
    if (record != nullptr) --record->held;
    if (s.waiters.load(std::memory_order_seq_cst) != 0) {
        s.owner.store(kHandedOver, std::memory_order_seq_cst);
        ZwSetEvent(s.wake, nullptr);
        return 0;
    }
    s.owner.store(kFree, std::memory_order_seq_cst);
    // A thread that began to wait after the look above either finds the
    // mutex free or is woken here.
    if (s.waiters.load(std::memory_order_seq_cst) != 0) ZwSetEvent(s.wake, nullptr);
    return 0;
}

void LocalMutex::ThreadEnding() noexcept {
    const DWORD slot = recordSlot.load(std::memory_order_acquire);
    if (slot == TLS_OUT_OF_INDEXES) return;
    auto* record = static_cast<ThreadRecord*>(TlsGetValue(slot));
    // Ending while owning a mutex abandons it: the id stays reserved for the
    // waiter that takes it over.
    if (record == nullptr || record->held != 0) return;
    TlsSetValue(slot, nullptr);
    ZwClose(record->self);
    record->self = nullptr;
    record->inUse.store(false, std::memory_order_release);
}

}  // namespace qor
