#include "support/HttpTestServer.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>

namespace qor::test {
namespace {

// Short enough that Stop never waits long for a thread to notice it.
constexpr int kPollMilliseconds = 20;

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Trim(const std::string& text) {
    std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

const char* ReasonFor(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 404:
            return "Not Found";
        case 407:
            return "Proxy Authentication Required";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

std::string Base64(const std::string& bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], kAlphabet[v & 63]};
    }
    if (i + 1 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const unsigned v =
            (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
    }
    return out;
}

std::string Field(const std::string& line, int index) {
    std::size_t start = 0;
    for (int i = 0; i < index; ++i) {
        start = line.find(' ', start);
        if (start == std::string::npos) return std::string();
        ++start;
    }
    const std::size_t end = line.find(' ', start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

std::string BasicCredentials(const std::string& user, const std::string& password) {
    return "Basic " + Base64(user + ":" + password);
}

std::string RecordedRequest::Method() const { return Field(requestLine, 0); }
std::string RecordedRequest::Target() const { return Field(requestLine, 1); }
std::string RecordedRequest::Version() const { return Field(requestLine, 2); }

const std::string* RecordedRequest::Header(const std::string& name) const {
    for (const auto& header : headers) {
        if (SameName(header.first, name)) return &header.second;
    }
    return nullptr;
}

bool HttpTestServer::Start(std::uint16_t port, std::uint32_t address) {
    if (listener_ != net::kNoSocket) return true;
    listener_ = net::ListenLoopback(port, &port_, 16, address);
    if (listener_ == net::kNoSocket) return false;
    address_ = address;
    acceptor_ = std::thread([this] { AcceptLoop(); });
    return true;
}

void HttpTestServer::Stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (acceptor_.joinable()) acceptor_.join();
    // The acceptor has ended, so the list of connections no longer grows.
    for (std::thread& connection : connections_) connection.join();
    connections_.clear();
    net::Close(listener_);
    listener_ = net::kNoSocket;
}

void HttpTestServer::Script(const ScriptedAnswer& answer) {
    std::lock_guard<std::mutex> guard(lock_);
    script_.push_back(answer);
}

void HttpTestServer::Script(int status, const std::string& body) {
    ScriptedAnswer answer;
    answer.status = status;
    answer.body = body;
    Script(answer);
}

void HttpTestServer::ScriptStall() {
    ScriptedAnswer answer;
    answer.stall = true;
    Script(answer);
}

void HttpTestServer::SetDefaultAnswer(int status, const std::string& body) {
    std::lock_guard<std::mutex> guard(lock_);
    defaultAnswer_.status = status;
    defaultAnswer_.body = body;
}

ScriptedAnswer HttpTestServer::NoScriptedAnswer() {
    ScriptedAnswer answer;
    answer.status = 500;
    answer.body = "no scripted answer";
    return answer;
}

void HttpTestServer::SetDefaultAnswer(const ScriptedAnswer& answer) {
    std::lock_guard<std::mutex> guard(lock_);
    defaultAnswer_ = answer;
}

std::string HttpTestServer::UrlOf(const std::string& path) const {
    return "http://" + Host() + ":" + std::to_string(port_) + path;
}

void HttpTestServer::RequireProxyCredentials(const std::string& user, const std::string& password) {
    std::lock_guard<std::mutex> guard(lock_);
    expectedProxyAuthorization_ = BasicCredentials(user, password);
}

std::vector<RecordedRequest> HttpTestServer::Requests() const {
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
}

bool HttpTestServer::WaitForRequests(std::size_t count, std::uint32_t milliseconds) const {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(milliseconds), [&] { return requests_.size() >= count; });
}

bool HttpTestServer::Stopping() const {
    std::lock_guard<std::mutex> guard(lock_);
    return stopping_;
}

void HttpTestServer::AcceptLoop() {
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (stopping_) return;
        }
        if (net::WaitReadable(listener_, kPollMilliseconds) != 1) continue;
        const net::Socket connection = net::Accept(listener_);
        if (connection == net::kNoSocket) continue;
        connections_.emplace_back([this, connection] { Serve(connection); });
    }
}

void HttpTestServer::Serve(net::Socket connection) {
    // After a 407 the connection stays open for the client's next request,
    // as a proxy keeps it for the credentials' round trip: WinINet (Wine's)
    // resends on the same connection whenever it still looks open, so a close
    // right after the 407 raced with that resend, which then failed as a
    // connection closed without answer. A client that opens a new connection
    // instead closes this one, which ends the read.
    for (;;) {
        RecordedRequest request;
        if (!ReadRequest(connection, request)) break;
        {
            std::lock_guard<std::mutex> guard(lock_);
            requests_.push_back(request);
        }
        changed_.notify_all();
        if (!Answer(connection, request)) break;
    }
    net::Close(connection);
}

bool HttpTestServer::ReadRequest(net::Socket connection, RecordedRequest& request) {
    std::string received;
    std::size_t headEnd = std::string::npos;
    std::size_t bodyLength = 0;
    char buffer[4096];
    for (;;) {
        if (headEnd != std::string::npos && received.size() >= headEnd + 4 + bodyLength) break;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (stopping_) return false;
        }
        const int ready = net::WaitReadable(connection, kPollMilliseconds);
        if (ready < 0) return false;
        if (ready == 0) continue;
        const long n = net::Receive(connection, buffer, sizeof buffer);
        if (n <= 0) return false;
        received.append(buffer, static_cast<std::size_t>(n));
        if (headEnd == std::string::npos && (headEnd = received.find("\r\n\r\n")) != std::string::npos) {
            std::size_t lineStart = 0;
            std::size_t lineEnd = received.find("\r\n");
            request.requestLine = received.substr(0, lineEnd);
            while (lineEnd < headEnd) {
                lineStart = lineEnd + 2;
                lineEnd = received.find("\r\n", lineStart);
                const std::string line = received.substr(lineStart, lineEnd - lineStart);
                const std::size_t colon = line.find(':');
                request.headers.emplace_back(line.substr(0, colon),
                                             colon == std::string::npos ? std::string() : Trim(line.substr(colon + 1)));
            }
            if (const std::string* length = request.Header("Content-Length")) {
                bodyLength = std::strtoul(length->c_str(), nullptr, 10);
            }
        }
    }
    request.body = received.substr(headEnd + 4, bodyLength);
    return true;
}

bool HttpTestServer::Answer(net::Socket connection, const RecordedRequest& request) {
    ScriptedAnswer answer;
    std::string extraHeaders;
    bool proxyRefusal = false;
    {
        std::unique_lock<std::mutex> guard(lock_);
        const std::string* credentials = request.Header("Proxy-Authorization");
        if (!expectedProxyAuthorization_.empty() &&
            (credentials == nullptr || *credentials != expectedProxyAuthorization_)) {
            answer.status = 407;
            answer.body = "proxy credentials required";
            extraHeaders = "Proxy-Authenticate: Basic realm=\"test\"\r\n";
            proxyRefusal = true;
        } else if (script_.empty()) {
            answer = defaultAnswer_;
        } else {
            answer = script_.front();
            script_.pop_front();
        }
        if (answer.stall) {
            changed_.wait(guard, [&] { return stopping_; });
            return false;
        }
        if (answer.delayMilliseconds > 0 &&
            changed_.wait_for(guard, std::chrono::milliseconds(answer.delayMilliseconds), [&] { return stopping_; })) {
            return false;
        }
    }
    if (answer.closeWithoutAnswer) return false;
    if (answer.holdMilliseconds > 0) {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait_for(guard, std::chrono::milliseconds(answer.holdMilliseconds), [&] { return stopping_; });
        return false;
    }
    if (!answer.location.empty()) extraHeaders += "Location: " + answer.location + "\r\n";
    extraHeaders += answer.extraHeaders;
    const std::string statusLine =
        "HTTP/1.0 " + std::to_string(answer.status) + " " + ReasonFor(answer.status) + "\r\n";
    if (answer.endlessHeaders || answer.headerLineBytes > 0) {
        if (!net::SendAll(connection, statusLine.data(), statusLine.size())) return false;
        if (answer.headerLineBytes > 0) {
            // One line, sent in pieces; the client may give up half-way.
            const std::string piece(65536, 'h');
            std::size_t left = answer.headerLineBytes;
            if (!net::SendAll(connection, "X-Long: ", 8)) return false;
            while (left > 0 && !Stopping()) {
                const std::size_t n = left < piece.size() ? left : piece.size();
                if (!net::SendAll(connection, piece.data(), n)) return false;
                left -= n;
            }
            const std::string rest = "\r\nContent-Length: 0\r\n\r\n";
            net::SendAll(connection, rest.data(), rest.size());
            return false;
        }
        const std::string line = "X-Endless: " + std::string(1000, 'e') + "\r\n";
        std::string lines;
        for (int i = 0; i < 64; ++i) lines += line;
        while (!Stopping() && net::SendAll(connection, lines.data(), lines.size())) {
        }
        return false;
    }
    if (answer.endless) {
        const std::string head = "HTTP/1.0 " + std::to_string(answer.status) + " " + ReasonFor(answer.status) + "\r\n" +
                                 extraHeaders + "Connection: close\r\n\r\n";
        const std::string piece = answer.body.empty() ? std::string(65536, 'x') : answer.body;
        bool sending = net::SendAll(connection, head.data(), head.size());
        while (sending) {
            {
                std::lock_guard<std::mutex> guard(lock_);
                if (stopping_) break;
            }
            sending = net::SendAll(connection, piece.data(), piece.size());
        }
        return false;
    }
    std::string head = statusLine + extraHeaders + "Content-Length: " + std::to_string(answer.body.size()) +
                       "\r\nConnection: close\r\n\r\n";
    if (answer.byteIntervalMilliseconds > 0) {
        const std::string whole = head + answer.body;
        for (const char c : whole) {
            if (!net::SendAll(connection, &c, 1)) return false;
            std::unique_lock<std::mutex> guard(lock_);
            if (changed_.wait_for(guard, std::chrono::milliseconds(answer.byteIntervalMilliseconds),
                                  [&] { return stopping_; })) {
                return false;
            }
        }
        return false;
    }
    if (!net::SendAll(connection, head.data(), head.size())) return false;
    if (!answer.body.empty() && !net::SendAll(connection, answer.body.data(), answer.body.size())) return false;
    return proxyRefusal;
}

}  // namespace qor::test
