// The libcurl client: one request on a channel of the session (an easy
// handle and a multi handle of its own, kept for the session's life), so
// that a request costs what libcurl needs for the request itself, and ending
// the exchanges wakes it from its wait at once.
#include "protocol/HttpRequest.h"

#include <curl/curl.h>

#include <cstring>

#include "protocol/InternetHandle_curl.h"
#include "runtime/format/Formatter.h"
#include "runtime/strings/TextEncoding.h"
#include "runtime/strings/WipeText.h"

namespace qor {
namespace {

// The longest wait for the network between two looks at the end flag.
// EndExchanges wakes the wait at once; this only bounds the time a missed
// wake-up could cost.
constexpr int kLongestWaitMs = 1000;

// One transfer: its options and what the answer delivered.
struct CurlTransfer {
    CURL* easy = nullptr;
    ByteString url;
    ByteString proxyUser;
    ByteString proxyPassword;
    HttpReply* reply = nullptr;
    // The status line of the latest answer has arrived.
    bool answered = false;
    std::size_t headerBytes = 0;
    std::size_t discarded = 0;
    // Why the transfer was ended from a callback.
    bool headersOverLimit = false;
    bool refusedBody = false;
    bool outOfMemory = false;

    ~CurlTransfer() { WipeText(proxyPassword); }

    // A new status line: an answer that libcurl answers itself (a 407 it
    // retries with credentials, a 100 Continue) is forgotten.
    void StartAnswer(const char* line, std::size_t length) noexcept {
        HttpReply& r = *reply;
        r.body = AnswerText();
        r.location.Release();
        r.bodyOverLimit = false;
        discarded = 0;
        answered = true;
        std::size_t at = 0;
        while (at < length && line[at] != ' ') ++at;
        while (at < length && line[at] == ' ') ++at;
        int status = 0;
        int digits = 0;
        for (; at < length && line[at] >= '0' && line[at] <= '9' && digits < 3; ++at, ++digits) {
            status = status * 10 + (line[at] - '0');
        }
        r.status = digits == 3 ? status : 0;
    }

    void KeepLocation(const char* line, std::size_t length) noexcept {
        static const char kName[] = "location:";
        if (length < sizeof kName - 1) return;
        for (std::size_t i = 0; i < sizeof kName - 1; ++i) {
            const char c = line[i] >= 'A' && line[i] <= 'Z' ? static_cast<char>(line[i] - 'A' + 'a') : line[i];
            if (c != kName[i]) return;
        }
        std::size_t at = sizeof kName - 1;
        std::size_t end = length;
        while (at < end && (line[at] == ' ' || line[at] == '\t')) ++at;
        while (end > at && (line[end - 1] == '\r' || line[end - 1] == '\n' || line[end - 1] == ' ')) --end;
        if (end - at > kLocationLimitBytes) return;
        if (reply->location.Assign(line + at, end - at) < 0) outOfMemory = true;
    }
};

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    CurlTransfer& t = *static_cast<CurlTransfer*>(user);
    const std::size_t length = size * count;
    // Every header line of the transfer counts, those of answers libcurl
    // handles itself as well, so no run of answers can grow without end.
    t.headerBytes += length;
    if (t.headerBytes > kHeaderLimitBytes) {
        t.headersOverLimit = true;
        return 0;
    }
    if (length >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
        t.StartAnswer(data, length);
    } else if (t.answered && IsRedirectStatus(t.reply->status)) {
        t.KeepLocation(data, length);
        if (t.outOfMemory) return 0;
    }
    return length;
}

// Keeps the body of a 200 or 204 answer up to the limit. The body of any
// other answer is not used: it is dropped, and a long one ends the transfer.
std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    CurlTransfer& t = *static_cast<CurlTransfer*>(user);
    const std::size_t length = size * count;
    const int status = t.reply->status;
    if (status != 200 && status != 204) {
        t.discarded += length;
        if (t.discarded <= kAnswerLimitBytes) return length;
        t.refusedBody = true;
        return 0;
    }
    const ResultCode r = t.reply->body.Append(data, length);
    if (r == rc::kAnswerReadFailed) {
        t.reply->bodyOverLimit = true;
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

// Runs one transfer on the channel's multi handle, waiting for the network in
// curl_multi_poll, which EndExchanges wakes from another thread: a transfer
// that waits for a silent server ends as soon as the exchanges are ended,
// with CURLE_ABORTED_BY_CALLBACK.
class MultiTransfer {
public:
    explicit MultiTransfer(CurlChannel& channel) noexcept : channel_(channel) {}
    // Leaves the easy handle in no multi handle, as the channel's next
    // request needs it; a transfer still running is ended here.
    ~MultiTransfer() {
        if (added_) curl_multi_remove_handle(channel_.multi, channel_.easy);
    }
    MultiTransfer(const MultiTransfer&) = delete;
    MultiTransfer& operator=(const MultiTransfer&) = delete;

    CURLcode Run(const InternetHandle& internet) noexcept {
        CURLM* multi = channel_.multi;
        CURLMcode m = curl_multi_add_handle(multi, channel_.easy);
        if (m != CURLM_OK) return CodeOfMulti(m);
        added_ = true;
        // The channel was listed for wake-ups before this first look at the
        // flag, so no end of the exchanges can fall between it and the wait.
        for (;;) {
            if (internet.ExchangesEnded()) return CURLE_ABORTED_BY_CALLBACK;
            int running = 0;
            m = curl_multi_perform(multi, &running);
            if (m != CURLM_OK) return CodeOfMulti(m);
            if (running == 0) break;
            // Returns early when libcurl's own timers (connect, low speed,
            // total) are due sooner, when the socket is ready, or when woken.
            m = curl_multi_poll(multi, nullptr, 0, kLongestWaitMs, nullptr);
            if (m != CURLM_OK) return CodeOfMulti(m);
        }
        int queued = 0;
        CURLcode result = CURLE_FAILED_INIT;
        // Every message is read, so none is left for the channel's next request.
        while (const CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == channel_.easy) result = message->data.result;
        }
        return result;
    }

private:
    CurlChannel& channel_;
    bool added_ = false;
};

// The narrow form libcurl sends: the ANSI code page, which is UTF-8 here, with
// the replacement character for what it cannot hold.
ResultCode ToNarrow(const WideChar* text, ByteString& out) noexcept {
    return WideToBytes(text, kToTerminator, TextEncoding::Ansi, out);
}

bool SetOptions(CurlTransfer& t, const CurlSession& session, const ExchangeLimits& limits, bool post,
                ExchangeClock::time_point deadline) noexcept {
    CURL* e = t.easy;
    // libcurl counts a limit of 0 as none: at least one millisecond is left.
    const long total = static_cast<long>(MillisecondsUntil(deadline)) + 1;
    const long connect = static_cast<long>(StepLimit(limits.connectMilliseconds, deadline)) + 1;
    // No byte for this long ends the transfer (at least one second).
    const long silence = static_cast<long>((limits.receiveMilliseconds + 999) / 1000);
    bool ok = curl_easy_setopt(e, CURLOPT_URL, t.url.Text()) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http") == CURLE_OK &&
              // The library follows redirects itself (RedirectRule).
              curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0)) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_USERAGENT, session.agent.Text()) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, connect) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, total) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, silence > 0 ? silence : 1L) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_HEADERDATA, &t) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_WRITEDATA, &t) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_HTTPHEADER, session.headers) == CURLE_OK;
    if (ok && post) ok = curl_easy_setopt(e, CURLOPT_POST, 1L) == CURLE_OK;
    if (ok && session.proxy.Length() > 0) {
        ok = curl_easy_setopt(e, CURLOPT_PROXY, session.proxy.Text()) == CURLE_OK &&
             curl_easy_setopt(e, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP)) == CURLE_OK;
    }
    if (ok && t.proxyUser.Length() > 0) {
        // The credentials are offered once the proxy asks for them.
        ok = curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, t.proxyUser.Text()) == CURLE_OK &&
             curl_easy_setopt(e, CURLOPT_PROXYAUTH, static_cast<unsigned long>(CURLAUTH_ANY)) == CURLE_OK;
        if (ok && t.proxyPassword.Length() > 0) {
            ok = curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, t.proxyPassword.Text()) == CURLE_OK;
        }
    }
    return ok;
}

// The transfer's URL and texts, its options and the body of a POST.
TransportOutcome Prepare(CurlTransfer& t, const ExchangeTarget& target, const HopTarget& hop, const unsigned char* body,
                         std::uint32_t bodyLength, ExchangeClock::time_point deadline) {
    static const char kEmpty[1] = {0};
    const auto& session = *target.internet->GetSession();
    WideString url;
    // Port 80 is left out of the URI, as proxies see it from every client.
    ResultCode r = hop.port == 80 ? FormatWide(url, u"http://%s%s", hop.host.Text(), hop.path.Text())
                                  : FormatWide(url, u"http://%s:%d%s", hop.host.Text(), static_cast<int>(hop.port),
                                               hop.path.Text());
    if (r >= 0) r = ToNarrow(url.Text(), t.url);
    if (r >= 0 && target.proxyUser[0] != 0) {
        r = ToNarrow(target.proxyUser, t.proxyUser);
        if (r >= 0 && target.proxyPassword[0] != 0) r = ToNarrow(target.proxyPassword, t.proxyPassword);
    }
    if (r < 0) return TransportOutcome::OutOfMemory;
    if (!SetOptions(t, session, target.limits, hop.post, deadline)) return TransportOutcome::ClientFailure;
    // Always given with POST: without it libcurl would read the body from
    // standard input.
    if (hop.post &&
        (curl_easy_setopt(t.easy, CURLOPT_POSTFIELDS, body != nullptr ? static_cast<const void*>(body) : kEmpty) !=
             CURLE_OK ||
         curl_easy_setopt(t.easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodyLength)) != CURLE_OK)) {
        return TransportOutcome::ClientFailure;
    }
    return TransportOutcome::Answered;
}

// How the transfer ended, from libcurl's code and what the callbacks saw.
TransportOutcome OutcomeOf(CURLcode code, const CurlTransfer& t) noexcept {
    switch (code) {
        case CURLE_OK:
            return t.answered && t.reply->status != 0 ? TransportOutcome::Answered : TransportOutcome::NoAnswer;
        case CURLE_WRITE_ERROR:
            if (t.headersOverLimit) return TransportOutcome::TooLarge;
            if (t.outOfMemory) return TransportOutcome::OutOfMemory;
            // A body past its cap: the answer is there, too long to use.
            if (t.reply->bodyOverLimit || t.refusedBody) return TransportOutcome::Answered;
            return TransportOutcome::ClientFailure;
        // libcurl refuses a header line longer than its own limit (100 KiB)
        // with this code.
        case CURLE_OUT_OF_MEMORY:
            return t.answered ? TransportOutcome::TooLarge : TransportOutcome::OutOfMemory;
        case CURLE_COULDNT_CONNECT:
            return TransportOutcome::Unreachable;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return TransportOutcome::NameNotResolved;
        case CURLE_OPERATION_TIMEDOUT:
            return TransportOutcome::TimedOut;
        case CURLE_ABORTED_BY_CALLBACK:
            return TransportOutcome::Cancelled;
        case CURLE_GOT_NOTHING:
        case CURLE_WEIRD_SERVER_REPLY:
            return TransportOutcome::NoAnswer;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
            return t.answered ? TransportOutcome::ConnectionLost : TransportOutcome::NoAnswer;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return TransportOutcome::RedirectRefused;
        default:
            return TransportOutcome::ClientFailure;
    }
}

}  // namespace

void SendHttpRequest(const ExchangeTarget& target, const HopTarget& hop, const unsigned char* body,
                     std::uint32_t bodyLength, ExchangeClock::time_point deadline, HttpReply& reply) noexcept {
    reply = HttpReply();
    if (target.internet->ExchangesEnded()) {
        reply.outcome = TransportOutcome::Cancelled;
        return;
    }
    CurlSession& session = *target.internet->GetSession();
    CurlChannel* channel = session.TakeChannel();
    if (channel == nullptr) {
        reply.outcome = TransportOutcome::OutOfMemory;
        return;
    }
    {
        CurlTransfer t;
        t.easy = channel->easy;
        t.reply = &reply;
        reply.outcome = Prepare(t, target, hop, body, bodyLength, deadline);
        if (reply.outcome == TransportOutcome::Answered) {
            MultiTransfer transfer(*channel);
            const CURLcode code = transfer.Run(*target.internet);
            reply.outcome = OutcomeOf(code, t);
        }
    }
    if (reply.outcome != TransportOutcome::Answered) reply.status = 0;
    // Resets the easy handle: no option of this request, nor a pointer into
    // its texts, is left for the next one.
    session.ReturnChannel(channel);
}

}  // namespace qor
