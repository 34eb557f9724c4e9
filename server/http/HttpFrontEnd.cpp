#include "server/http/HttpFrontEnd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "server/ingest/UiBatch.h"

namespace qor::server {

// One request's state, from its request line to its end.
struct HttpFrontEnd::Request {
    enum class Phase { Headers, Body, Waiting, Answered };
    HttpFrontEnd* owner = nullptr;
    std::string target;  // as sent, before any unescaping
    std::string body;
    Phase phase = Phase::Headers;
    Rejection bodyProblem = Rejection::None;
    // Set by the committer's thread before it resumes the connection.
    std::mutex mutex;
    bool stored = false;
    std::string answer;

    ~Request() { owner->bodyBytes_.fetch_sub(body.size()); }
};

namespace {

MHD_Result Answer(MHD_Connection* connection, unsigned status, const std::string& text) {
    MHD_Response* response =
        MHD_create_response_from_buffer(text.size(), const_cast<char*>(text.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain");
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    const MHD_Result r = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return r;
}

std::string PeerOf(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (info == nullptr || info->client_addr == nullptr) return "unknown";
    char text[INET6_ADDRSTRLEN] = "unknown";
    const sockaddr* address = info->client_addr;
    if (address->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    } else if (address->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
    }
    return text;
}

}  // namespace

HttpFrontEnd::HttpFrontEnd(FrontEndSettings settings, const SigningText& signingText, const PolicySource& policy,
                           GroupCommitter& committer)
    : settings_(std::move(settings)),
      signingText_(signingText),
      policy_(policy),
      committer_(committer),
      watchdog_(std::chrono::milliseconds(settings_.requestMilliseconds), &HttpFrontEnd::OnExpired, this) {}

HttpFrontEnd::~HttpFrontEnd() { Stop(); }

bool HttpFrontEnd::Start(std::string& error) {
    sockaddr_storage address{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME;
    if (inet_pton(AF_INET, settings_.address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(settings_.port);
        length = sizeof *v4;
    } else if (inet_pton(AF_INET6, settings_.address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(settings_.port);
        length = sizeof *v6;
        flags |= MHD_USE_IPv6;
    } else {
        error = "the listening address is no IPv4 or IPv6 address";
        return false;
    }
    (void)length;
    watchdog_.Start();
    daemon_ = MHD_start_daemon(
        flags, settings_.port, nullptr, nullptr, &HttpFrontEnd::OnRequest, this, MHD_OPTION_SOCK_ADDR, &address,
        MHD_OPTION_CONNECTION_LIMIT, settings_.connectionLimit, MHD_OPTION_CONNECTION_TIMEOUT, settings_.idleSeconds,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, settings_.headerBytes, MHD_OPTION_THREAD_POOL_SIZE, settings_.threads,
        MHD_OPTION_LISTEN_BACKLOG_SIZE, 1024u, MHD_OPTION_URI_LOG_CALLBACK, &HttpFrontEnd::OnUri, this,
        MHD_OPTION_NOTIFY_COMPLETED, &HttpFrontEnd::OnCompleted, this, MHD_OPTION_NOTIFY_CONNECTION,
        &HttpFrontEnd::OnConnection, this, MHD_OPTION_END);
    if (daemon_ == nullptr) {
        watchdog_.Stop();
        error = "cannot listen on " + settings_.address + ":" + std::to_string(settings_.port);
        return false;
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    port_ = info != nullptr ? info->port : settings_.port;
    return true;
}

void HttpFrontEnd::StopAccepting() {
    if (daemon_ != nullptr) {
        const MHD_socket listening = MHD_quiesce_daemon(daemon_);
        if (listening != MHD_INVALID_SOCKET) close(listening);
    }
}

void HttpFrontEnd::Stop() {
    if (daemon_ != nullptr) {
        MHD_stop_daemon(daemon_);
        daemon_ = nullptr;
    }
    watchdog_.Stop();
}

void* HttpFrontEnd::OnUri(void* self, const char* uri, MHD_Connection*) {
    auto* request = new Request;
    request->owner = static_cast<HttpFrontEnd*>(self);
    request->target = uri != nullptr ? uri : "";
    return request;
}

void HttpFrontEnd::OnCompleted(void* self, MHD_Connection*, void** requestContext, MHD_RequestTerminationCode) {
    (void)self;
    delete static_cast<Request*>(*requestContext);
    *requestContext = nullptr;
}

void HttpFrontEnd::OnConnection(void* self, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code) {
    auto* frontEnd = static_cast<HttpFrontEnd*>(self);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        if (info != nullptr) frontEnd->watchdog_.Opened(connection, info->connect_fd);
    } else {
        frontEnd->watchdog_.Closed(connection);
    }
}

void HttpFrontEnd::OnExpired(void* self) {
    auto* frontEnd = static_cast<HttpFrontEnd*>(self);
    ++frontEnd->rejected_;
    frontEnd->committer_.CountRejection(RejectionName(Rejection::SlowClient));
}

MHD_Result HttpFrontEnd::OnRequest(void* self, MHD_Connection* connection, const char*, const char* method,
                                   const char*, const char* uploadData, std::size_t* uploadSize,
                                   void** requestContext) {
    auto* frontEnd = static_cast<HttpFrontEnd*>(self);
    if (*requestContext == nullptr) *requestContext = OnUri(self, "", connection);
    return frontEnd->Handle(connection, *static_cast<Request*>(*requestContext), method, uploadData, uploadSize);
}

MHD_Result HttpFrontEnd::Handle(MHD_Connection* connection, Request& request, const char* method,
                                const char* uploadData, std::size_t* uploadSize) {
    const bool post = std::strcmp(method, "POST") == 0;
    switch (request.phase) {
        case Request::Phase::Headers: {
            request.phase = Request::Phase::Body;
            if (!post) return MHD_YES;
            // A body announced larger than a UI batch can be is refused
            // before a byte of it is read.
            const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Content-Length");
            if (length != nullptr && std::strtoull(length, nullptr, 10) > kUiBatchMaxBytes) {
                return Reject(connection, request, Rejection::BodyTooLarge, "");
            }
            return MHD_YES;
        }
        case Request::Phase::Body:
            if (*uploadSize != 0) {
                const std::size_t size = *uploadSize;
                *uploadSize = 0;
                if (request.bodyProblem != Rejection::None) return MHD_YES;
                if (!post || request.body.size() + size > kUiBatchMaxBytes) {
                    request.bodyProblem = post ? Rejection::BodyTooLarge : Rejection::BadBody;
                    return MHD_YES;
                }
                if (bodyBytes_.fetch_add(size) + size > settings_.bodyBudgetBytes) {
                    bodyBytes_.fetch_sub(size);
                    request.bodyProblem = Rejection::Busy;
                    return MHD_YES;
                }
                request.body.append(uploadData, size);
                return MHD_YES;
            }
            if (request.bodyProblem != Rejection::None) return Reject(connection, request, request.bodyProblem, "");
            {
                DecodeResult decoded;
                {
                    const auto policy = policy_.Get();
                    CodePages codePages;
                    codePages.windows = policy->WindowsCodePage();
                    decoded = DecodeRequest(method, request.target, request.body, signingText_, codePages);
                }
                if (decoded.rejection != Rejection::None) {
                    return Reject(connection, request, decoded.rejection, decoded.detail);
                }
                Submit(connection, request, std::move(decoded));
            }
            return MHD_YES;
        case Request::Phase::Waiting: {
            bool stored;
            std::string answer;
            {
                std::lock_guard<std::mutex> lock(request.mutex);
                stored = request.stored;
                answer = request.answer;
            }
            watchdog_.SetWaiting(connection, false);
            request.phase = Request::Phase::Answered;
            if (!stored) return Reject(connection, request, Rejection::StoreFailed, "");
            return Answer(connection, MHD_HTTP_OK, answer);
        }
        case Request::Phase::Answered:
            return MHD_YES;
    }
    return MHD_NO;
}

void HttpFrontEnd::Submit(MHD_Connection* connection, Request& request, DecodeResult decoded) {
    request.phase = Request::Phase::Waiting;
    {
        const auto policy = policy_.Get();
        request.answer = policy->Answer(decoded.report.product, decoded.report.version);
    }
    watchdog_.SetWaiting(connection, true);
    // Suspended before the hand-over, so that the committer's resume always
    // finds it suspended.
    MHD_suspend_connection(connection);
    std::string line = settings_.logStored ? Describe(decoded.report) : std::string();
    committer_.Submit(std::move(decoded.report), [this, connection, &request, line = std::move(line)](bool stored) {
        if (stored && !line.empty()) {
            std::lock_guard<std::mutex> lock(logMutex_);
            std::fprintf(stdout, "stored %s\n", line.c_str());
            std::fflush(stdout);
        }
        {
            std::lock_guard<std::mutex> lock(request.mutex);
            request.stored = stored;
        }
        MHD_resume_connection(connection);
    });
}

MHD_Result HttpFrontEnd::Reject(MHD_Connection* connection, Request& request, Rejection rejection,
                                const std::string& detail) {
    request.phase = Request::Phase::Answered;
    ++rejected_;
    committer_.CountRejection(RejectionName(rejection));
    {
        std::lock_guard<std::mutex> lock(logMutex_);
        std::fprintf(stderr, "rejected %s from %s%s%s\n", RejectionName(rejection), PeerOf(connection).c_str(),
                     detail.empty() ? "" : ": ", detail.c_str());
        std::fflush(stderr);
    }
    return Answer(connection, static_cast<unsigned>(RejectionStatus(rejection)), RejectionName(rejection));
}

std::string HttpFrontEnd::Describe(const Report& report) {
    std::string line = std::string(KindName(report.kind)) + " pid=" + report.product +
                       " pv=" + report.version + " mid=" + report.machine;
    switch (report.kind) {
        case ReportKind::Regular:
            line += " lic=" + (report.licence ? std::to_string(*report.licence) : std::string()) +
                    " components=" + report.components + " usage=" + std::to_string(report.usage);
            break;
        case ReportKind::Event:
            line += " action=" + std::to_string(report.action) + " desc=" + report.description;
            break;
        case ReportKind::UiBatch:
            line += " actions=" + std::to_string(report.uiActions.size());
            break;
    }
    if (report.expired) line += std::string(" exp=") + (*report.expired ? "1" : "0");
    return line;
}

}  // namespace qor::server
