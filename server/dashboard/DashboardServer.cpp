#include "server/dashboard/DashboardServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>

#include "server/dashboard/PageRender.h"

namespace qor::server {

struct DashboardServer::Request {
    std::string body;
    bool tooLarge = false;
    bool started = false;
};

namespace {

constexpr std::size_t kMaxFormBytes = 4096;
constexpr const char* kCookie = "qor_session";
constexpr const char* kSecurityPolicy =
    "default-src 'none'; style-src 'unsafe-inline'; img-src 'self' data:; form-action 'self'; "
    "frame-ancestors 'none'; base-uri 'none'";

MHD_Result Send(MHD_Connection* connection, unsigned status, const std::string& type, const std::string& body,
                const std::string& location = "", const std::string& cookie = "") {
    MHD_Response* response =
        MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type.c_str());
    MHD_add_response_header(response, "Content-Security-Policy", kSecurityPolicy);
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    if (!location.empty()) MHD_add_response_header(response, MHD_HTTP_HEADER_LOCATION, location.c_str());
    if (!cookie.empty()) MHD_add_response_header(response, MHD_HTTP_HEADER_SET_COOKIE, cookie.c_str());
    const MHD_Result r = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return r;
}

std::string LoginForm(const std::string& message) {
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Log in \xE2\x80\x93 reports"
           "</title><style>body{font-family:sans-serif;margin:2em}</style></head><body><h1>Reports</h1>" +
           (message.empty() ? std::string() : "<p id=\"message\">" + HtmlEscaped(message) + "</p>") +
           "<form method=\"post\" action=\"/login\"><label>Password or token <input type=\"password\" "
           "name=\"token\" autocomplete=\"current-password\"></label> <button type=\"submit\">Log in</button>"
           "</form></body></html>\n";
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One field of an application/x-www-form-urlencoded body.
std::string FormField(const std::string& body, const std::string& name) {
    std::size_t start = 0;
    while (start <= body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        const std::string pair = body.substr(start, end - start);
        start = end + 1;
        const std::size_t equals = pair.find('=');
        if (equals == std::string::npos || pair.substr(0, equals) != name) continue;
        std::string value;
        for (std::size_t i = equals + 1; i < pair.size(); ++i) {
            if (pair[i] == '+') {
                value.push_back(' ');
            } else if (pair[i] == '%' && i + 2 < pair.size() && HexValue(pair[i + 1]) >= 0 &&
                       HexValue(pair[i + 2]) >= 0) {
                value.push_back(static_cast<char>(HexValue(pair[i + 1]) * 16 + HexValue(pair[i + 2])));
                i += 2;
            } else {
                value.push_back(pair[i]);
            }
        }
        return value;
    }
    return std::string();
}

// Where a login may lead: a dashboard page of this server, nothing else.
std::string SafeNext(const std::string& next) {
    const std::string prefix = "/dashboard/";
    if (next.rfind(prefix, 0) != 0 || next.size() > 64) return "/dashboard/overview";
    for (std::size_t i = prefix.size(); i < next.size(); ++i) {
        const char c = next[i];
        if (!((c >= 'a' && c <= 'z') || c == '-' || c == '.')) return "/dashboard/overview";
    }
    return next;
}

std::string SessionOf(MHD_Connection* connection) {
    const char* value = MHD_lookup_connection_value(connection, MHD_COOKIE_KIND, kCookie);
    return value != nullptr ? value : "";
}

}  // namespace

DashboardServer::DashboardServer(DashboardSettings settings, std::string databasePath, DashboardLogin& login,
                                 Clock clock)
    : settings_(std::move(settings)), databasePath_(std::move(databasePath)), login_(login), clock_(std::move(clock)) {}

DashboardServer::~DashboardServer() { Stop(); }

bool DashboardServer::Start(std::string& error) {
    db_ = Database::Open(databasePath_, Durability::Process, true, error);
    if (!db_) return false;
    sockaddr_storage address{};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL;
    if (inet_pton(AF_INET, settings_.address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(settings_.port);
    } else if (inet_pton(AF_INET6, settings_.address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(settings_.port);
        flags |= MHD_USE_IPv6;
    } else {
        error = "the dashboard address is no IPv4 or IPv6 address";
        return false;
    }
    daemon_ = MHD_start_daemon(flags, settings_.port, nullptr, nullptr, &DashboardServer::OnRequest, this,
                               MHD_OPTION_SOCK_ADDR, &address, MHD_OPTION_CONNECTION_LIMIT, 64u,
                               MHD_OPTION_CONNECTION_TIMEOUT, 10u, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
                               static_cast<std::size_t>(32768), MHD_OPTION_NOTIFY_COMPLETED,
                               &DashboardServer::OnCompleted, this, MHD_OPTION_END);
    if (daemon_ == nullptr) {
        error = "cannot listen on " + settings_.address + ":" + std::to_string(settings_.port);
        return false;
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    port_ = info != nullptr ? info->port : settings_.port;
    return true;
}

void DashboardServer::Stop() {
    if (daemon_ != nullptr) {
        MHD_stop_daemon(daemon_);
        daemon_ = nullptr;
    }
}

void DashboardServer::OnCompleted(void*, MHD_Connection*, void** requestContext, MHD_RequestTerminationCode) {
    delete static_cast<Request*>(*requestContext);
    *requestContext = nullptr;
}

MHD_Result DashboardServer::OnRequest(void* self, MHD_Connection* connection, const char* url, const char* method,
                                      const char*, const char* uploadData, std::size_t* uploadSize,
                                      void** requestContext) {
    auto* request = static_cast<Request*>(*requestContext);
    if (request == nullptr) {
        request = new Request;
        *requestContext = request;
        return MHD_YES;
    }
    if (*uploadSize != 0) {
        if (request->body.size() + *uploadSize > kMaxFormBytes)
            request->tooLarge = true;
        else
            request->body.append(uploadData, *uploadSize);
        *uploadSize = 0;
        return MHD_YES;
    }
    if (request->tooLarge) return Send(connection, 413, "text/plain", "too large\n");
    return static_cast<DashboardServer*>(self)->Serve(connection, url, method, request->body);
}

MHD_Result DashboardServer::Serve(MHD_Connection* connection, const std::string& url, const std::string& method,
                                  const std::string& body) {
    if (url == "/login") {
        if (method == "POST") return Login(connection, FormField(body, "token"), "");
        const char* token = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "token");
        const char* next = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "next");
        if (token != nullptr) return Login(connection, token, next != nullptr ? next : "");
        return Send(connection, 200, "text/html; charset=utf-8", LoginForm(""));
    }
    if (method != "GET") return Send(connection, 405, "text/plain", "method not allowed\n");
    if (url == "/logout") {
        login_.CloseSession(SessionOf(connection));
        return Send(connection, 303, "text/plain", "", "/login",
                    std::string(kCookie) + "=; Max-Age=0; Path=/; HttpOnly; SameSite=Strict");
    }
    if (url == "/" || url == "/dashboard" || url == "/dashboard/") {
        return Send(connection, 303, "text/plain", "", "/dashboard/overview");
    }
    const std::string prefix = "/dashboard/";
    if (url.rfind(prefix, 0) != 0) return Send(connection, 404, "text/plain", "not found\n");
    if (!login_.SessionIsOpen(SessionOf(connection))) {
        if (url.size() > 5 && (url.rfind(".json") == url.size() - 5 || url.rfind(".csv") == url.size() - 4)) {
            return Send(connection, 401, "text/plain", "log in first\n");
        }
        return Send(connection, 303, "text/plain", "", "/login");
    }
    return Page(connection, url.substr(prefix.size()));
}

MHD_Result DashboardServer::Login(MHD_Connection* connection, const std::string& secret, const std::string& next) {
    bool correct;
    {
        std::lock_guard<std::mutex> lock(loginMutex_);
        correct = login_.Verify(secret);
    }
    if (!correct) {
        std::fprintf(stderr, "dashboard: a login failed\n");
        return Send(connection, 403, "text/html; charset=utf-8", LoginForm("That was not the password or token."));
    }
    const std::string session = login_.OpenSession();
    if (session.empty()) return Send(connection, 503, "text/plain", "no session\n");
    return Send(connection, 303, "text/plain", "", SafeNext(next),
                std::string(kCookie) + "=" + session + "; Path=/; HttpOnly; SameSite=Strict; Max-Age=28800");
}

MHD_Result DashboardServer::Page(MHD_Connection* connection, const std::string& name) {
    std::string base = name;
    std::string format = "html";
    for (const char* suffix : {".json", ".csv"}) {
        const std::size_t length = std::strlen(suffix);
        if (base.size() > length && base.compare(base.size() - length, length, suffix) == 0) {
            format = suffix + 1;
            base.resize(base.size() - length);
        }
    }
    bool known = false;
    for (const auto& [pageName, title] : DashboardPageNames()) known = known || pageName == base;
    if (!known) return Send(connection, 404, "text/plain", "no such page\n");
    const std::optional<qor::server::Page> page = BuildDashboardPage(*db_, base, clock_());
    if (!page) {
        std::fprintf(stderr, "dashboard: page %s: %s\n", base.c_str(), db_->LastError().c_str());
        return Send(connection, 500, "text/plain", "the database could not be read\n");
    }
    if (format == "json") return Send(connection, 200, "application/json", RenderJson(*page));
    if (format == "csv") return Send(connection, 200, "text/csv; charset=utf-8", RenderCsv(*page));
    return Send(connection, 200, "text/html; charset=utf-8", RenderHtml(*page));
}

}  // namespace qor::server
