// An HTTP server on a loopback port that answers every request at once, for
// the worker's throughput: it reads a request's head, answers 200 with a
// schedule, closes the connection and counts the request. And the plain
// HTTP/1.0 request loop that is the worker's anchor: one connection per
// request, as the worker makes them.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace qor::bench {

class LoopbackServer {
public:
    LoopbackServer() = default;
    ~LoopbackServer() { Stop(); }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    bool Start() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        if (listener_ < 0) return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 128) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { AcceptLoop(); });
        return true;
    }
    void Stop() {
        if (listener_ >= 0) shutdown(listener_, SHUT_RDWR);  // ends the blocked accept
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) close(listener_);
        listener_ = -1;
    }
    std::uint16_t Port() const { return port_; }

    void ResetCount() {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_ = 0;
    }
    // Waits at most `limit` for `count` requests since the last reset.
    bool WaitForRequests(std::size_t count, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return requests_ >= count; });
    }

private:
    void AcceptLoop() {
        static const char kAnswer[] =
            "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 30\r\n\r\n"
            "NextCall=86400&NextUICall=3600";
        for (;;) {
            const int connection = accept(listener_, nullptr, nullptr);
            if (connection < 0) return;
            std::string head;
            char block[2048];
            while (head.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = recv(connection, block, sizeof block, 0);
                if (got <= 0) break;
                head.append(block, static_cast<std::size_t>(got));
            }
            (void)!send(connection, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL);
            shutdown(connection, SHUT_WR);
            // The peer closes after the answer; reading to its end keeps the
            // port out of TIME_WAIT on this side.
            while (recv(connection, block, sizeof block, 0) > 0) {
            }
            close(connection);
            std::lock_guard<std::mutex> lock(mutex_);
            ++requests_;
            changed_.notify_all();
        }
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t requests_ = 0;
};

// One HTTP/1.0 request in proxy form, of about a report's length, on a new
// connection, read to the end of the answer. False on any failure.
inline bool PlainRequest(std::uint16_t port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (ok) {
        const std::string request = "GET http://127.0.0.1:" + std::to_string(port) + "/report?q=" +
                                    std::string(400, 'Q') + " HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: bench\r\n\r\n";
        ok = send(s, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
        char block[1024];
        ssize_t got = 0;
        std::size_t total = 0;
        while (ok && (got = recv(s, block, sizeof block, 0)) > 0) total += static_cast<std::size_t>(got);
        ok = ok && got == 0 && total > 0;
    }
    close(s);
    return ok;
}

}  // namespace qor::bench
