// The WinINet session behind InternetHandle.
#pragma once

#include <windows.h>

#include <wininet.h>

#include "protocol/InternetHandle.h"

namespace qor {

struct InternetHandle::Session {
    HINTERNET root = nullptr;
    // Set (manual reset) when the exchanges are ended: a request waiting
    // for its answer stops waiting at once.
    HANDLE ended = nullptr;
};

}  // namespace qor
