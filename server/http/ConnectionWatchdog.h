// The time limit per connection. libmicrohttpd's own time-out counts from a
// connection's last activity, so a client that sends one byte a second would
// keep its connection for ever; the watchdog counts from the connection's
// start and shuts the socket down at the limit. The front end answers with
// "Connection: close", so a connection carries one request.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

namespace qor::server {

class ConnectionWatchdog {
public:
    using OnExpired = void (*)(void* context);

    ConnectionWatchdog(std::chrono::milliseconds limit, OnExpired onExpired, void* context);
    ~ConnectionWatchdog();
    ConnectionWatchdog(const ConnectionWatchdog&) = delete;
    ConnectionWatchdog& operator=(const ConnectionWatchdog&) = delete;

    void Start();
    void Stop();

    // libmicrohttpd calls Closed before it closes the socket, so a socket
    // the watchdog still knows is never a reused descriptor.
    void Opened(const void* connection, int socket);
    void Closed(const void* connection);
    // A connection waiting for its commit is the server's to finish.
    void SetWaiting(const void* connection, bool waiting);

private:
    struct Entry {
        int socket = -1;
        std::chrono::steady_clock::time_point started;
        bool waiting = false;
        bool expired = false;
    };
    void Run();

    const std::chrono::milliseconds limit_;
    OnExpired onExpired_;
    void* context_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<const void*, Entry> entries_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace qor::server
