// The root of the HTTP client that every report exchange goes through: the
// client's session, opened once per engine.
//
// WinINet (the Windows default): the root handle from InternetOpenW (agent
// "Pelorus", synchronous, no flags), either with the system's configured
// access type or with a named proxy, and an event that ending the exchanges
// sets.
// libcurl (the Linux default): a session record playing the same role:
// libcurl is initialised once per process, a share object keeps the
// name-resolution and connection caches across requests, the agent and
// proxy texts are kept ready for the requests, and the easy and multi
// handles the requests run on are kept for the next request. libcurl is never cleaned up
// globally, because other users of libcurl may live in the same process.
#pragma once

#include <atomic>

#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"

namespace qor {

class InternetHandle {
public:
    // The agent name that every request carries.
    static constexpr const WideChar* kAgentName = u"Pelorus";
    // The client's own session, declared by InternetHandle_<client>.h.
    struct Session;

    InternetHandle() noexcept = default;
    ~InternetHandle() { Close(); }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;

    // Opens the session. A null or empty proxy text uses the system's
    // configured access; otherwise all requests go through that proxy
    // ("host:port"). Opening an open handle is a programming error.
    ResultCode Open(const WideChar* proxyText) noexcept;
    // Closes the session when it is open; closing a closed one does nothing.
    void Close() noexcept;

    // Ends every exchange in flight promptly and refuses new ones (they end
    // as cancelled); another thread may call it while exchanges run, so that
    // destroying the engine need not wait for the network. The session
    // stays open until Close.
    void EndExchanges() noexcept;
    bool ExchangesEnded() const noexcept { return ended_.load(std::memory_order_acquire); }

    bool IsOpen() const noexcept { return session_ != nullptr; }
    Session* GetSession() const noexcept { return session_; }

private:
    Session* session_ = nullptr;
    std::atomic<bool> ended_{false};
};

}  // namespace qor
