#include "server/http/ConnectionWatchdog.h"

#include <sys/socket.h>

#include <algorithm>

namespace qor::server {

ConnectionWatchdog::ConnectionWatchdog(std::chrono::milliseconds limit, OnExpired onExpired, void* context)
    : limit_(limit), onExpired_(onExpired), context_(context) {}

ConnectionWatchdog::~ConnectionWatchdog() { Stop(); }

void ConnectionWatchdog::Start() { thread_ = std::thread([this] { Run(); }); }

void ConnectionWatchdog::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ConnectionWatchdog::Opened(const void* connection, int socket) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_[connection] = Entry{socket, std::chrono::steady_clock::now(), false, false};
}

void ConnectionWatchdog::Closed(const void* connection) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.erase(connection);
}

void ConnectionWatchdog::SetWaiting(const void* connection, bool waiting) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = entries_.find(connection);
    if (found != entries_.end()) found->second.waiting = waiting;
}

void ConnectionWatchdog::Run() {
    // Checks a few times per limit, so a connection ends at most a quarter
    // of the limit late.
    const auto period = std::max(std::chrono::milliseconds(50), limit_ / 4);
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        wake_.wait_for(lock, period, [this] { return stopping_; });
        const auto now = std::chrono::steady_clock::now();
        for (auto& [connection, entry] : entries_) {
            if (entry.waiting || entry.expired || now - entry.started < limit_) continue;
            entry.expired = true;
            shutdown(entry.socket, SHUT_RDWR);
            onExpired_(context_);
        }
    }
}

}  // namespace qor::server
