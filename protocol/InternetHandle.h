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

#include "runtime/base/ScopedGeneric.h"
#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"

namespace qor {

class InternetHandle {
public:
    // The agent name that every request carries.
    static constexpr const WideChar* kAgentName = u"Pelorus";

    // Opens the root handle. A null or empty proxy text uses the system's
    // configured access; otherwise all requests go through that proxy
    // ("host:port"). Opening an open handle is a programming error.
    // Windows: a failure returns ResultFromLastError of the thread's last error.
    ResultCode Open(const WideChar* proxyText) noexcept;
    // Closes the handle when it is open; closing a closed handle does nothing.
    void Close() noexcept { native_.Reset(); }

    bool IsOpen() const noexcept { return native_.IsValid(); }
    // Windows: the HINTERNET root handle. Linux: the CurlSession record of
    // InternetHandle_posix.h.
    void* Native() const noexcept { return native_.Get(); }

private:
    // Closing the root handle (destroying the session) is the platform half's.
    struct RootHandleTraits {
        static void* InvalidValue() noexcept { return nullptr; }
        static ResultCode Free(void* native) noexcept;
    };
    ScopedGeneric<void*, RootHandleTraits> native_;
};

}  // namespace qor
