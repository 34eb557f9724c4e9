// The root handle of the HTTP client that every report exchange goes through.
//
// Windows: the WinINet root handle from InternetOpenW (agent "Pelorus",
// synchronous, no flags), either with the system's configured access type or
// with a named proxy.
// Linux: a libcurl session record playing the same role: libcurl is
// initialised once per process, a share object keeps the name-resolution and
// connection caches across requests, and the agent and proxy texts are kept
// ready for the requests. libcurl is never cleaned up globally, because other
// users of libcurl may live in the same process.
#pragma once

#include <atomic>

#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"

namespace qor {

class InternetHandle {
public:
    // The agent name that every request carries.
    static constexpr const WideChar* kAgentName = u"Pelorus";

    InternetHandle() noexcept = default;
    ~InternetHandle() { Close(); }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;

    // Opens the root handle. A null or empty proxy text uses the system's
    // configured access; otherwise all requests go through that proxy
    // ("host:port"). Opening an open handle is a programming error.
    // Windows: a failure returns ResultFromLastError of the thread's last error.
    ResultCode Open(const WideChar* proxyText) noexcept;
    // Closes the handle when it is open; closing a closed handle does nothing.
    void Close() noexcept;

    // Ends every exchange in flight promptly and refuses new ones with
    // ERROR_INTERNET_OPERATION_CANCELLED; another thread may call it while
    // exchanges run, so that destroying the engine need not wait for the
    // network. The handle stays open until Close. Windows: closes the root
    // handle, which ends the calls on it. Linux: sets a flag that each
    // transfer checks and wakes every transfer waiting for the network.
    void EndExchanges() noexcept;
    bool ExchangesEnded() const noexcept { return ended_.load(std::memory_order_acquire); }

    bool IsOpen() const noexcept { return native_ != nullptr; }
    // Windows: the HINTERNET root handle. Linux: the CurlSession record of
    // InternetHandle_posix.h.
    void* Native() const noexcept { return native_; }

private:
    void* native_ = nullptr;
    std::atomic<bool> ended_{false};
};

}  // namespace qor
