#include "protocol/HttpRequest.h"

#include <curl/curl.h>

#include <cstring>
#include <new>

#include "protocol/InternetHandle_posix.h"
#include "protocol/ServerAnswer.h"
#include "runtime/format/Formatter.h"
#include "runtime/strings/TextEncoding.h"
#include "runtime/strings/WipeText.h"

namespace qor {
namespace {

// The Win32 errors of the same meaning as WinINet's, so that both targets
// report a failed exchange alike.
constexpr std::uint32_t kErrorTimeout = 12002;            // ERROR_INTERNET_TIMEOUT
constexpr std::uint32_t kErrorInternal = 12004;           // ERROR_INTERNET_INTERNAL_ERROR
constexpr std::uint32_t kErrorInvalidUrl = 12005;         // ERROR_INTERNET_INVALID_URL
constexpr std::uint32_t kErrorNameNotResolved = 12007;    // ERROR_INTERNET_NAME_NOT_RESOLVED
constexpr std::uint32_t kErrorCancelled = 12017;          // ERROR_INTERNET_OPERATION_CANCELLED
constexpr std::uint32_t kErrorCannotConnect = 12029;      // ERROR_INTERNET_CANNOT_CONNECT
constexpr std::uint32_t kErrorConnectionAborted = 12030;  // ERROR_INTERNET_CONNECTION_ABORTED
constexpr std::uint32_t kErrorConnectionReset = 12031;    // ERROR_INTERNET_CONNECTION_RESET
constexpr std::uint32_t kErrorInvalidResponse = 12152;    // ERROR_HTTP_INVALID_SERVER_RESPONSE
constexpr std::uint32_t kErrorRedirectFailed = 12156;     // ERROR_HTTP_REDIRECT_FAILED

// WinINet's default limits: 60 s to connect, 30 s without data.
constexpr long kConnectTimeoutMs = 60000;
constexpr long kNoDataSeconds = 30;

// WinINet follows a redirect by itself unless a request asks it not to, and
// the request of an exchange does not ask; the transfer follows the same
// way, to http and https locations only, for at most five hops, WinINet's
// documented default. Another scheme or a sixth redirect fails the request
// as WinINet's ERROR_HTTP_REDIRECT_FAILED.
constexpr long kMaxRedirects = 5;
constexpr const char* kFollowedProtocols = "http,https";

// The longest wait for the network between two looks at the end flag.
// EndExchanges wakes the wait at once; this only bounds the time a missed
// wake-up could cost.
constexpr int kLongestWaitMs = 1000;

ResultCode ResultFromCurl(CURLcode code) noexcept {
    std::uint32_t error;
    switch (code) {
        case CURLE_OK:
            return 0;
        case CURLE_OUT_OF_MEMORY:
            return rc::kOutOfMemory;
        case CURLE_COULDNT_CONNECT:
            error = kErrorCannotConnect;
            break;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            error = kErrorNameNotResolved;
            break;
        case CURLE_OPERATION_TIMEDOUT:
            error = kErrorTimeout;
            break;
        case CURLE_ABORTED_BY_CALLBACK:
            error = kErrorCancelled;
            break;
        case CURLE_URL_MALFORMAT:
            error = kErrorInvalidUrl;
            break;
        case CURLE_WEIRD_SERVER_REPLY:
            error = kErrorInvalidResponse;
            break;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            error = kErrorConnectionReset;
            break;
        case CURLE_PARTIAL_FILE:
            error = kErrorConnectionAborted;
            break;
        // The first URL is always http: only a redirect reaches another scheme.
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_TOO_MANY_REDIRECTS:
            error = kErrorRedirectFailed;
            break;
        default:
            error = kErrorInternal;
            break;
    }
    return ResultFromLastError(error);
}

// One transfer: its options and what the answer delivered.
struct CurlTransfer {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    const InternetHandle* internet = nullptr;
    bool post = false;
    ByteString url;
    ByteString proxyUser;
    ByteString proxyPassword;
    // The status code of the latest answer as UTF-16 text, as WinINet
    // reports it; unreadable when it does not fit the 16-byte buffer.
    unsigned char statusText[16] = {};
    std::uint32_t statusLength = 0;
    bool statusReadable = false;
    AnswerText answer;
    std::size_t readOffset = 0;
    std::size_t discarded = 0;
    // Why the transfer was ended from the write callback.
    bool overLimit = false;
    bool refusedBody = false;
    bool outOfMemory = false;

    ~CurlTransfer() {
        if (easy != nullptr) curl_easy_cleanup(easy);
        if (headers != nullptr) curl_slist_free_all(headers);
    }

    int Status() const noexcept { return statusReadable ? ParseHttpStatusText(statusText, statusLength) : 0; }

    // A new status line: an answer that libcurl answers itself (a 407 it
    // retries with credentials) is forgotten.
    void StartAnswer(const char* line, std::size_t length) noexcept {
        answer = AnswerText();
        readOffset = discarded = 0;
        overLimit = refusedBody = outOfMemory = false;
        std::size_t at = 0;
        while (at < length && line[at] != ' ') ++at;
        while (at < length && line[at] == ' ') ++at;
        std::size_t units = 0;
        statusReadable = true;
        std::memset(statusText, 0, sizeof statusText);
        for (; at < length && line[at] != ' ' && line[at] != '\r' && line[at] != '\n'; ++at, ++units) {
            if (2 * (units + 1) >= sizeof statusText) {
                statusReadable = false;
                return;
            }
            statusText[2 * units] = static_cast<unsigned char>(line[at]);
        }
        statusLength = static_cast<std::uint32_t>(2 * units);
    }
};

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    const std::size_t length = size * count;
    if (length >= 5 && std::memcmp(data, "HTTP/", 5) == 0) static_cast<CurlTransfer*>(user)->StartAnswer(data, length);
    return length;
}

// Keeps the body of a 200 or 204 answer up to the limit. The body of any
// other answer is not used: it is dropped, and a long one ends the transfer.
std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    CurlTransfer& t = *static_cast<CurlTransfer*>(user);
    const std::size_t length = size * count;
    const int status = t.Status();
    if (status != 200 && status != 204) {
        t.discarded += length;
        if (t.discarded <= kAnswerLimitBytes) return length;
        t.refusedBody = true;
        return 0;
    }
    const ResultCode r = t.answer.Append(data, length);
    if (r == rc::kAnswerReadFailed) {
        t.overLimit = true;
        return 0;
    }
    if (r < 0) {
        t.outOfMemory = true;
        return 0;
    }
    return length;
}

CURLcode CodeOfMulti(CURLMcode code) noexcept {
    return code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
}

// Runs one transfer on a multi handle of its own, waiting for the network in
// curl_multi_poll, which EndExchanges wakes from another thread: a transfer
// that waits for a silent server ends as soon as the exchanges are ended,
// with CURLE_ABORTED_BY_CALLBACK as a cancelled transfer always gave.
class MultiTransfer {
public:
    MultiTransfer(CurlSession& session, CURL* easy) noexcept : session_(session), easy_(easy) {}
    ~MultiTransfer() {
        if (registered_) session_.RemoveTransfer(multi_);
        if (added_) curl_multi_remove_handle(multi_, easy_);
        if (multi_ != nullptr) curl_multi_cleanup(multi_);
    }
    MultiTransfer(const MultiTransfer&) = delete;
    MultiTransfer& operator=(const MultiTransfer&) = delete;

    CURLcode Run(const InternetHandle& internet) noexcept {
        multi_ = curl_multi_init();
        if (multi_ == nullptr) return CURLE_OUT_OF_MEMORY;
        CURLMcode m = curl_multi_add_handle(multi_, easy_);
        if (m != CURLM_OK) return CodeOfMulti(m);
        added_ = true;
        // Registered before the first look at the flag, so that no end of
        // the exchanges can fall between that look and the wait.
        if (!session_.AddTransfer(multi_)) return CURLE_OUT_OF_MEMORY;
        registered_ = true;
        for (;;) {
            if (internet.ExchangesEnded()) return CURLE_ABORTED_BY_CALLBACK;
            int running = 0;
            m = curl_multi_perform(multi_, &running);
            if (m != CURLM_OK) return CodeOfMulti(m);
            if (running == 0) break;
            // Returns early when libcurl's own timers (connect, low speed)
            // are due sooner, when the socket is ready, or when woken.
            m = curl_multi_poll(multi_, nullptr, 0, kLongestWaitMs, nullptr);
            if (m != CURLM_OK) return CodeOfMulti(m);
        }
        int queued = 0;
        while (const CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) return message->data.result;
        }
        return CURLE_FAILED_INIT;
    }

private:
    CurlSession& session_;
    CURL* easy_;
    CURLM* multi_ = nullptr;
    bool added_ = false;
    bool registered_ = false;
};

// The narrow form libcurl sends: the ANSI code page, which is UTF-8 here, with
// the replacement character for what it cannot hold, as WinINet converts.
ResultCode ToNarrow(const WideChar* text, ByteString& out) noexcept {
    return WideToBytes(text, kToTerminator, TextEncoding::Ansi, out);
}

bool SetOptions(CurlTransfer& t, const CurlSession& session, bool post) noexcept {
    CURL* e = t.easy;
    bool ok = curl_easy_setopt(e, CURLOPT_URL, t.url.Text()) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, kFollowedProtocols) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, kFollowedProtocols) == CURLE_OK &&
              // CURLOPT_POSTREDIR stays 0: a POST answered 301, 302 or 303
              // goes on as a GET without body, and 307 and 308 keep it.
              // Server credentials never go to another host; the proxy
              // credentials go only to the proxy, which every hop shares.
              curl_easy_setopt(e, CURLOPT_UNRESTRICTED_AUTH, 0L) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0)) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_USERAGENT, session.agent.Text()) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_SHARE, session.share) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, kNoDataSeconds) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_HEADERDATA, &t) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_WRITEDATA, &t) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers) == CURLE_OK;
    if (ok && post) ok = curl_easy_setopt(e, CURLOPT_POST, 1L) == CURLE_OK;
    if (ok && session.proxy.Length() > 0) {
        ok = curl_easy_setopt(e, CURLOPT_PROXY, session.proxy.Text()) == CURLE_OK &&
             curl_easy_setopt(e, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP)) == CURLE_OK;
    }
    if (ok && t.proxyUser.Length() > 0) {
        // Like WinINet, the credentials are offered once the proxy asks for them.
        ok = curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, t.proxyUser.Text()) == CURLE_OK &&
             curl_easy_setopt(e, CURLOPT_PROXYAUTH, static_cast<unsigned long>(CURLAUTH_ANY)) == CURLE_OK;
        if (ok && t.proxyPassword.Length() > 0) {
            ok = curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, t.proxyPassword.Text()) == CURLE_OK;
        }
    }
    return ok;
}

}  // namespace

HttpRequest::~HttpRequest() {
    auto* transfer = static_cast<CurlTransfer*>(connection_);
    if (transfer == nullptr) return;
    WipeText(transfer->proxyPassword);
    delete transfer;
}

ResultCode HttpRequest::Open(const ExchangeTarget& target, bool post, const WideString& path) noexcept {
    if (target.internet->ExchangesEnded()) return ResultFromLastError(kErrorCancelled);
    const auto& session = *static_cast<const CurlSession*>(target.internet->Native());
    auto* t = new (std::nothrow) CurlTransfer;
    if (t == nullptr) return rc::kOutOfMemory;
    connection_ = t;
    t->internet = target.internet;
    t->post = post;
    WideString url;
    // Port 80 is left out, as WinINet does in a proxy's absolute URI.
    ResultCode r = target.serverPort == 80 ? FormatWide(url, u"http://%s%s", target.serverHost, path.Text())
                                           : FormatWide(url, u"http://%s:%d%s", target.serverHost,
                                                        static_cast<int>(target.serverPort), path.Text());
    if (r < 0) return r;
    r = ToNarrow(url.Text(), t->url);
    if (r < 0) return r;
    if (target.proxyUser[0] != 0) {
        r = ToNarrow(target.proxyUser, t->proxyUser);
        if (r < 0) return r;
        if (target.proxyPassword[0] != 0) {
            r = ToNarrow(target.proxyPassword, t->proxyPassword);
            if (r < 0) return r;
        }
    }
    // No header beyond WinINet's: libcurl's own Accept, Content-Type and
    // Expect headers are removed.
    for (const char* removal : {"Accept:", "Content-Type:", "Expect:"}) {
        curl_slist* grown = curl_slist_append(t->headers, removal);
        if (grown == nullptr) return rc::kOutOfMemory;
        t->headers = grown;
    }
    t->easy = curl_easy_init();
    if (t->easy == nullptr) return rc::kOutOfMemory;
    if (!SetOptions(*t, session, post)) return ResultFromLastError(kErrorInternal);
    request_ = t->easy;
    return 0;
}

ResultCode HttpRequest::Send(const void* body, std::uint32_t length) noexcept {
    auto& t = *static_cast<CurlTransfer*>(connection_);
    static const char kEmpty[1] = {0};
    if (request_ == nullptr) return ResultFromLastError(kErrorInternal);
    if (t.internet->ExchangesEnded()) return ResultFromLastError(kErrorCancelled);
    if (t.post) {
        // Always given with POST: without it libcurl would read the body
        // from standard input.
        if (curl_easy_setopt(t.easy, CURLOPT_POSTFIELDS, body != nullptr ? body : kEmpty) != CURLE_OK ||
            curl_easy_setopt(t.easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(length)) != CURLE_OK) {
            return ResultFromLastError(kErrorInternal);
        }
    }
    MultiTransfer transfer(*static_cast<CurlSession*>(t.internet->Native()), t.easy);
    const CURLcode code = transfer.Run(*t.internet);
    if (code == CURLE_WRITE_ERROR && (t.overLimit || t.refusedBody)) return 0;
    if (code == CURLE_WRITE_ERROR && t.outOfMemory) return rc::kOutOfMemory;
    // A server that closes without answering: as with WinINet, the request
    // was sent and its status cannot be read.
    if (code == CURLE_GOT_NOTHING) {
        t.statusReadable = false;
        return 0;
    }
    return ResultFromCurl(code);
}

bool HttpRequest::QueryStatusText(unsigned char (&text)[16], std::uint32_t* length) noexcept {
    const auto& t = *static_cast<const CurlTransfer*>(connection_);
    if (!t.statusReadable) return false;
    std::memcpy(text, t.statusText, sizeof text);
    *length = t.statusLength;
    return true;
}

bool HttpRequest::ReadPiece(void* buffer, std::uint32_t capacity, std::uint32_t* got) noexcept {
    auto& t = *static_cast<CurlTransfer*>(connection_);
    const ByteString& bytes = t.answer.Bytes();
    const std::size_t remaining = bytes.Length() - t.readOffset;
    if (remaining == 0) {
        *got = 0;
        return !t.overLimit;
    }
    const std::size_t n = remaining < capacity ? remaining : capacity;
    std::memcpy(buffer, bytes.Text() + t.readOffset, n);
    t.readOffset += n;
    *got = static_cast<std::uint32_t>(n);
    return true;
}

}  // namespace qor
