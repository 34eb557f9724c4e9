#include "runtime/sync/SyncThread.h"

#include <excpt.h>

#include "runtime/errors/AssertFailed.h"
#include "runtime/native/NativeEntryPoints_win.h"
#include "runtime/native/NativeSync_win.h"
#include "runtime/native/SystemSnapshot.h"

namespace qor {

struct SyncThreadAccess {
    static ResultCode Run(SyncThread* thread) noexcept { return SyncThread::RunOnThread(thread); }
};

namespace {

constexpr SIZE_T kStackReserve = 0x100000;  // 1 MiB
constexpr SIZE_T kStackCommit = 0x1000;     // 4 KiB
constexpr NTSTATUS kStatusPending = 259;    // the exit status of a thread that still runs
constexpr NTSTATUS kEscapedProcessExitStatus = static_cast<NTSTATUS>(0xFFFFFFFF);
// The code raised for a C++ exception that leaves Run, so that it takes the
// same road as a fault: the library's result for an unexpected exception.
constexpr DWORD kEscapedCxxException = static_cast<DWORD>(rc::kUnexpectedException);
constexpr ULONG kThreadBasicInformation = 0;
// The base server's create-thread request of the subsystem server.
constexpr ULONG kBaseServerCreateThread = 0x10001;

struct ThreadBasicInformation {
    NTSTATUS exitStatus;
    PVOID teb;
    CLIENT_ID client;
    ULONG_PTR affinityMask;
    LONG priority;
    LONG basePriority;
};

// Used when kernel32's unhandled-exception filter is not there: an attached
// debugger sees the fault first, otherwise the process ends.
LONG FallbackFilter() noexcept {
    const bool beingDebugged = CurrentPebBytes()[2] != 0;
    return beingDebugged ? EXCEPTION_CONTINUE_SEARCH : EXCEPTION_EXECUTE_HANDLER;
}

// The exception frame around Run: the system's unhandled-exception filter
// decides; when it asks for the handler, the whole process ends.
extern "C" EXCEPTION_DISPOSITION __cdecl QorThreadFrameHandler(EXCEPTION_RECORD* record, void* /*frame*/,
                                                               CONTEXT* context, void* /*dispatcher*/) {
    if ((record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0) return ExceptionContinueSearch;
    EXCEPTION_POINTERS pointers{record, context};
    const auto filter = Kernel32Entries().UnhandledExceptionFilter;
    const LONG decision = filter != nullptr ? filter(&pointers) : FallbackFilter();
    if (decision == EXCEPTION_EXECUTE_HANDLER) ZwTerminateProcess(native::CurrentProcess(), kEscapedProcessExitStatus);
    if (decision == EXCEPTION_CONTINUE_EXECUTION) return ExceptionContinueExecution;
    return ExceptionContinueSearch;
}

ResultCode RunAndAfterRun(SyncThread* thread, ResultCode (*run)(SyncThread*), void (*afterRun)(SyncThread*)) {
    try {
        const ResultCode result = run(thread);
        afterRun(thread);
        return result;
    } catch (...) {
        EXCEPTION_RECORD record{};
        record.ExceptionCode = kEscapedCxxException;
        record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
        record.ExceptionAddress = reinterpret_cast<PVOID>(&RunAndAfterRun);
        RtlRaiseException(&record);
        return rc::kUnexpectedException;
    }
}

#if defined(__i386__)
// A record of the thread's exception-frame chain (fs:[0]); it must live on
// the thread's stack.
struct ExceptionFrame {
    ExceptionFrame* next;
    void* handler;
};

ResultCode GuardedRun(SyncThread* thread, ResultCode (*run)(SyncThread*), void (*afterRun)(SyncThread*)) {
    ExceptionFrame frame;
    asm volatile("movl %%fs:0, %0" : "=r"(frame.next));
    frame.handler = reinterpret_cast<void*>(&QorThreadFrameHandler);
    asm volatile("movl %0, %%fs:0" : : "r"(&frame) : "memory");
    const ResultCode result = RunAndAfterRun(thread, run, afterRun);
    asm volatile("movl %0, %%fs:0" : : "r"(frame.next) : "memory");
    return result;
}
#else
// Other architectures have table-based frames; the system's own last-chance
// handling applies there.
ResultCode GuardedRun(SyncThread* thread, ResultCode (*run)(SyncThread*), void (*afterRun)(SyncThread*)) {
    return RunAndAfterRun(thread, run, afterRun);
}
#endif

NTSTATUS NTAPI ThreadEntry(PVOID parameter) {
    const ResultCode result = SyncThreadAccess::Run(static_cast<SyncThread*>(parameter));
    // The object may be gone from here on.
    const auto exitThread = NtdllEntries().RtlExitUserThread;
    if (exitThread != nullptr) {
        exitThread(result);
    } else {
        LdrShutdownThread();
    }
    ZwTerminateThread(native::CurrentThread(), result);
    return result;
}

// Tells the subsystem server about the new thread, as the system's own
// thread creation does before version 6.2. Its outcome does not matter.
void RegisterWithSubsystemServer(HANDLE thread, const CLIENT_ID& client) noexcept {
    const NtdllEntryTable& ntdll = NtdllEntries();
    const auto call = ntdll.CsrClientCallServer;
    if (call == nullptr || ntdll.wine_get_version != nullptr || Kernel32Entries().module == nullptr) return;
    const SystemInfoRecord& info = GetSystemInfo();
    if (info.versionKnown == 1 && (info.majorVersion > 6 || (info.majorVersion == 6 && info.minorVersion >= 2))) {
        return;
    }
    // The message: the port message header, the capture buffer pointer, the
    // request number, the status and a reserved word, then the 12-byte
    // request (thread handle, process id, thread id). The buffer is larger
    // than any message of the base server.
    struct CreateThreadRequest {
        HANDLE thread;
        CLIENT_ID client;
    };
    struct Message {
        unsigned char portHeader[sizeof(void*) == 4 ? 24 : 40];
        void* captureBuffer;
        ULONG apiNumber;
        NTSTATUS status;
        ULONG reserved;
        CreateThreadRequest request;
        unsigned char room[384];
    } message{};
    message.request.thread = thread;
    message.request.client = client;
    call(&message, nullptr, kBaseServerCreateThread, sizeof(CreateThreadRequest));
}

}  // namespace

ResultCode SyncThread::RunOnThread(SyncThread* thread) noexcept {
    const ResultCode result = GuardedRun(
        thread, [](SyncThread* t) { return t->Run(); }, [](SyncThread* t) { t->AfterRun(); });
    // Last use of the object by this thread.
    thread->finished_.store(true, std::memory_order_release);
    return result;
}

ResultCode SyncThread::StartPlatformThread() noexcept {
    HANDLE thread = nullptr;
    CLIENT_ID client{};
    NTSTATUS status = RtlCreateUserThread(native::CurrentProcess(), nullptr, TRUE, 0, kStackReserve, kStackCommit,
                                          ThreadEntry, this, &thread, &client);
    if (status < 0) return ResultFromNtStatus(static_cast<std::uint32_t>(status));
    QOR_CHECK(HandleHolder::Close() >= 0);
    Adopt(thread);
    threadId_ = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(client.UniqueThread));
    RegisterWithSubsystemServer(thread, client);
    status = ZwResumeThread(thread, nullptr);
    if (status < 0) {
        ZwTerminateThread(thread, 0);
        HandleHolder::Close();
        return ResultFromNtStatus(static_cast<std::uint32_t>(status));
    }
    return 0;
}

ResultCode SyncThread::ExitStatus(ResultCode* status) const noexcept {
    ThreadBasicInformation information{};
    const NTSTATUS query =
        ZwQueryInformationThread(Handle(), kThreadBasicInformation, &information, sizeof(information), nullptr);
    if (query < 0) return ResultFromNtStatus(static_cast<std::uint32_t>(query));
    if (information.exitStatus == kStatusPending) return rc::kThreadStillRunning;
    *status = information.exitStatus;
    return 0;
}

}  // namespace qor
