// The WinINet client. The blocking calls of a request (send, the header
// queries, the body reads) run on a thread of their own that holds its own
// reference to everything it touches, while the calling thread waits for it
// with the exchange's deadline and for the end of the exchanges:
//
// - when the request's thread is done, the caller closes the request's
//   handles itself before it returns, so that no request thread closes a
//   handle while the caller makes the next hop's (Wine's WinINet crashed in
//   its handle bookkeeping, about once in 40,000 hops, when the two ran at
//   once);
// - at the deadline, or when the exchanges are ended, the caller closes the
//   request and connection handles, which WinINet documents to end a call in
//   flight, and returns at once, leaving the request to finish on its thread;
// - Wine's WinINet does not end a call whose handle another thread closes,
//   so there the request's thread keeps waiting until the server answers,
//   closes, or the receive limit passes; it touches nothing of the engine,
//   and it holds a reference to the library's module that it gives up as its
//   last act (FreeLibraryAndExitThread), so that an unload cannot unmap code
//   it still runs.
#include "protocol/HttpRequest.h"

#include <windows.h>

#include <wininet.h>

#include <atomic>
#include <cstring>
#include <new>

#include "protocol/InternetHandle_wininet.h"

namespace qor {
namespace {

// The request's answer is not written to the cache; redirects are the
// library's to follow.
constexpr DWORD kRequestFlags = INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_AUTO_REDIRECT;
// Reserved, not committed: WinINet's own calls keep buffers of tens of
// kilobytes on the stack (Wine's response parsing about 60 KiB), and many
// request threads may linger at once in a 32-bit process.
constexpr SIZE_T kRequestThreadStack = 256 * 1024;

const wchar_t* Wide(const WideChar* text) noexcept { return reinterpret_cast<const wchar_t*>(text); }

void SetTextOption(HINTERNET handle, DWORD option, const WideChar* text) noexcept {
    // The length is in characters; a failure leaves the request without it.
    (void)InternetSetOptionW(handle, option, const_cast<wchar_t*>(Wide(text)), static_cast<DWORD>(TextLength(text)));
}

void SetTimeOption(HINTERNET handle, DWORD option, std::uint32_t milliseconds) noexcept {
    DWORD value = milliseconds > 0 ? milliseconds : 1;
    (void)InternetSetOptionW(handle, option, &value, sizeof value);
}

TransportOutcome OutcomeOfError(DWORD error) noexcept {
    switch (error) {
        case ERROR_INTERNET_CANNOT_CONNECT:
            return TransportOutcome::Unreachable;
        case ERROR_INTERNET_NAME_NOT_RESOLVED:
            return TransportOutcome::NameNotResolved;
        case ERROR_INTERNET_TIMEOUT:
            return TransportOutcome::TimedOut;
        case ERROR_INTERNET_OPERATION_CANCELLED:
        case ERROR_INVALID_HANDLE:
        case ERROR_INTERNET_INCORRECT_HANDLE_STATE:
            return TransportOutcome::Cancelled;
        case ERROR_INTERNET_CONNECTION_ABORTED:
        case ERROR_HTTP_INVALID_SERVER_RESPONSE:
            return TransportOutcome::NoAnswer;
        case ERROR_INTERNET_CONNECTION_RESET:
            return TransportOutcome::ConnectionLost;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return TransportOutcome::OutOfMemory;
        case ERROR_HTTP_REDIRECT_FAILED:
            return TransportOutcome::RedirectRefused;
        default:
            return TransportOutcome::ClientFailure;
    }
}

// One request, shared by the calling thread and the request's thread; the
// last of the two to let go frees it.
struct RequestJob {
    std::atomic<long> references{2};
    // Keeps the root handle, the parent of `connection`, open.
    InternetHandle::Session* session = nullptr;
    std::atomic<HINTERNET> connection{nullptr};
    std::atomic<HINTERNET> request{nullptr};
    HANDLE done = nullptr;
    HMODULE module = nullptr;
    unsigned char* body = nullptr;
    std::uint32_t bodyLength = 0;
    std::uint32_t receiveMilliseconds = 0;
    // Set by the caller that stopped waiting: the request's thread reads no
    // further.
    std::atomic<bool> abandoned{false};
    // Written by the request's thread before `done` is set.
    HttpReply reply;

    ~RequestJob() {
        CloseHandles();
        if (session != nullptr) session->Release();
        if (done != nullptr) CloseHandle(done);
        delete[] body;
    }
    // Each handle once, by whichever thread comes first.
    void CloseHandles() noexcept {
        for (std::atomic<HINTERNET>* handle : {&request, &connection}) {
            HINTERNET open = handle->exchange(nullptr);
            if (open != nullptr) InternetCloseHandle(open);
        }
    }
    void Release() noexcept {
        if (references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
};

bool QueryNumber(HINTERNET request, DWORD what, DWORD* number) noexcept {
    DWORD size = sizeof *number;
    return HttpQueryInfoW(request, what | HTTP_QUERY_FLAG_NUMBER, number, &size, nullptr) != FALSE;
}

// The size in bytes of a header query's answer, without reading it.
DWORD QuerySize(HINTERNET request, DWORD what) noexcept {
    DWORD size = 0;
    if (HttpQueryInfoA(request, what, nullptr, &size, nullptr)) return 0;
    return GetLastError() == ERROR_INSUFFICIENT_BUFFER ? size : 0;
}

void ReadLocation(HINTERNET request, HttpReply& reply) noexcept {
    DWORD size = QuerySize(request, HTTP_QUERY_LOCATION);
    if (size == 0 || size > kLocationLimitBytes + 1) return;
    char text[kLocationLimitBytes + 1];
    if (!HttpQueryInfoA(request, HTTP_QUERY_LOCATION, text, &size, nullptr)) return;
    if (reply.location.Assign(text, size) < 0) reply.outcome = TransportOutcome::OutOfMemory;
}

void ReadBody(RequestJob& job, HINTERNET request, HttpReply& reply) noexcept {
    unsigned char piece[kAnswerPieceBytes];
    for (;;) {
        if (job.abandoned.load(std::memory_order_acquire)) return;
        DWORD got = 0;
        if (!InternetReadFile(request, piece, sizeof piece, &got)) {
            // The status line came: the answer was cut off.
            reply.outcome = TransportOutcome::ConnectionLost;
            const DWORD error = GetLastError();
            if (error == ERROR_INTERNET_TIMEOUT) reply.outcome = TransportOutcome::TimedOut;
            return;
        }
        if (got == 0) return;
        const ResultCode r = reply.body.Append(piece, got);
        if (r == rc::kAnswerReadFailed) {
            reply.bodyOverLimit = true;
            return;
        }
        if (r < 0) {
            reply.outcome = TransportOutcome::OutOfMemory;
            return;
        }
    }
}

// The blocking part of the request, on the request's thread.
void Perform(RequestJob& job) noexcept {
    HttpReply& reply = job.reply;
    HINTERNET request = job.request.load();
    if (request == nullptr) {
        reply.outcome = TransportOutcome::Cancelled;
        return;
    }
    const ULONGLONG sent = GetTickCount64();
    const BOOL ok = HttpSendRequestW(request, nullptr, 0, job.body, job.bodyLength);
    const DWORD error = GetLastError();
    // A caller that stopped waiting has closed the handle: its value may
    // already name another request, so nothing more is asked of it. (A
    // caller that gives up between this look and the next call below is not
    // caught; that window is the few instructions before the call.)
    if (job.abandoned.load(std::memory_order_acquire)) {
        reply.outcome = TransportOutcome::Cancelled;
        return;
    }
    if (!ok) {
        reply.outcome = OutcomeOfError(error);
        // Wine ends a receive that passed its limit as an aborted connection.
        if (reply.outcome == TransportOutcome::NoAnswer && GetTickCount64() - sent + 50 >= job.receiveMilliseconds) {
            reply.outcome = TransportOutcome::TimedOut;
        }
        return;
    }
    DWORD status = 0;
    if (!QueryNumber(request, HTTP_QUERY_STATUS_CODE, &status) || status < 100 || status > 999) {
        reply.outcome = TransportOutcome::NoAnswer;
        return;
    }
    // WinINet has read every header by now; past the cap the answer is not
    // used.
    if (QuerySize(request, HTTP_QUERY_RAW_HEADERS_CRLF) > kHeaderLimitBytes) {
        reply.outcome = TransportOutcome::TooLarge;
        return;
    }
    reply.outcome = TransportOutcome::Answered;
    reply.status = static_cast<int>(status);
    if (IsRedirectStatus(reply.status)) ReadLocation(request, reply);
    if (reply.status == 200 || reply.status == 204) ReadBody(job, request, reply);
}

DWORD WINAPI RequestThread(void* parameter) {
    auto* job = static_cast<RequestJob*>(parameter);
    Perform(*job);
    SetEvent(job->done);
    const HMODULE module = job->module;
    job->Release();
    // The module reference taken for this thread goes last.
    FreeLibraryAndExitThread(module, 0);
}

// Connection and request handles with the target's proxy credentials and
// the limits, before any traffic.
TransportOutcome Open(RequestJob& job, const ExchangeTarget& target, const HopTarget& hop,
                      ExchangeClock::time_point deadline) noexcept {
    const InternetHandle::Session& session = *target.internet->GetSession();
    HINTERNET connection =
        InternetConnectW(session.root, Wide(hop.host.Text()), hop.port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    if (connection == nullptr) return OutcomeOfError(GetLastError());
    job.connection.store(connection);
    if (target.proxyUser[0] != 0) {
        SetTextOption(connection, INTERNET_OPTION_PROXY_USERNAME, target.proxyUser);
        // An empty password is set as well: some WinINet implementations
        // (Wine's) read a missing password as a null text when the proxy
        // asks for credentials and crash the process. The credentials on the
        // wire are the same ("user:").
        SetTextOption(connection, INTERNET_OPTION_PROXY_PASSWORD, target.proxyPassword);
    }
    HINTERNET request = HttpOpenRequestW(connection, hop.post ? L"POST" : L"GET", Wide(hop.path.Text()), L"HTTP/1.0",
                                         nullptr, nullptr, kRequestFlags, 0);
    if (request == nullptr) return OutcomeOfError(GetLastError());
    job.request.store(request);
    const ExchangeLimits& limits = target.limits;
    job.receiveMilliseconds = StepLimit(limits.receiveMilliseconds, deadline);
    for (HINTERNET handle : {connection, request}) {
        SetTimeOption(handle, INTERNET_OPTION_CONNECT_TIMEOUT, StepLimit(limits.connectMilliseconds, deadline));
        SetTimeOption(handle, INTERNET_OPTION_SEND_TIMEOUT, StepLimit(limits.sendMilliseconds, deadline));
        SetTimeOption(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, job.receiveMilliseconds);
    }
    return TransportOutcome::Answered;
}

// The request's thread, with a reference to this module for itself.
TransportOutcome StartThread(RequestJob& job) noexcept {
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<const wchar_t*>(&RequestThread),
                            &job.module)) {
        return TransportOutcome::ClientFailure;
    }
    HANDLE thread =
        CreateThread(nullptr, kRequestThreadStack, RequestThread, &job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) {
        FreeLibrary(job.module);
        return TransportOutcome::OutOfMemory;
    }
    CloseHandle(thread);
    return TransportOutcome::Answered;
}

}  // namespace

void SendHttpRequest(const ExchangeTarget& target, const HopTarget& hop, const unsigned char* body,
                     std::uint32_t bodyLength, ExchangeClock::time_point deadline, HttpReply& reply) noexcept {
    reply = HttpReply();
    InternetHandle::Session* session = target.internet->GetSession();
    if (target.internet->ExchangesEnded() || session == nullptr) {
        reply.outcome = TransportOutcome::Cancelled;
        return;
    }
    auto* job = new (std::nothrow) RequestJob;
    if (job == nullptr) {
        reply.outcome = TransportOutcome::OutOfMemory;
        return;
    }
    session->AddReference();
    job->session = session;
    TransportOutcome started = TransportOutcome::Answered;
    job->done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (job->done == nullptr) started = TransportOutcome::OutOfMemory;
    // The thread reads its own copy of the body: the caller's may be gone
    // before the thread ends.
    if (started == TransportOutcome::Answered && hop.post && bodyLength > 0) {
        job->body = new (std::nothrow) unsigned char[bodyLength];
        if (job->body == nullptr) {
            started = TransportOutcome::OutOfMemory;
        } else {
            std::memcpy(job->body, body, bodyLength);
            job->bodyLength = bodyLength;
        }
    }
    if (started == TransportOutcome::Answered) started = Open(*job, target, hop, deadline);
    if (started == TransportOutcome::Answered) started = StartThread(*job);
    if (started != TransportOutcome::Answered) {
        reply.outcome = started;
        delete job;
        return;
    }

    const HANDLE waits[2] = {job->done, session->ended};
    const DWORD waited = WaitForMultipleObjects(2, waits, FALSE, MillisecondsUntil(deadline));
    if (waited == WAIT_OBJECT_0) {
        reply = static_cast<HttpReply&&>(job->reply);
    } else {
        // The watchdog: closing the handles ends the call where WinINet
        // keeps its documentation; elsewhere the thread ends by itself later.
        job->abandoned.store(true, std::memory_order_release);
        reply.outcome = waited == WAIT_OBJECT_0 + 1 ? TransportOutcome::Cancelled : TransportOutcome::TimedOut;
    }
    // Either way the handles are closed here, on the calling thread: an
    // answered request's thread makes no WinINet call after `done`, and an
    // abandoned one's asks nothing more of them once its call in flight
    // returns.
    job->CloseHandles();
    job->Release();
}

}  // namespace qor
