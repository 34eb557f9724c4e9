// The WinINet session behind InternetHandle.
#pragma once

#include <windows.h>

#include <wininet.h>

#include <atomic>

#include "protocol/InternetHandle.h"

namespace qor {

// Shared by the engine's handle and every request thread still running: the
// root handle is closed when the last of them lets go. Closing it earlier
// would free the handle values of the requests' connections while their
// threads still hold them (Wine frees a closed root's children), and a value
// given out again would then be closed by the wrong owner.
struct InternetHandle::Session {
    HINTERNET root = nullptr;
    // Set (manual reset) when the exchanges are ended: a request waiting
    // for its answer stops waiting at once.
    HANDLE ended = nullptr;
    std::atomic<long> references{1};

    void AddReference() noexcept { references.fetch_add(1, std::memory_order_relaxed); }
    // The last one closes the root handle and the event.
    void Release() noexcept;
};

}  // namespace qor
