// The libcurl session behind InternetHandle.
#pragma once

#include <curl/curl.h>

#include <mutex>
#include <vector>

#include "protocol/InternetHandle.h"
#include "runtime/strings/WideString.h"

namespace qor {

struct InternetHandle::Session {
    // Shares the name-resolution and connection caches between requests.
    CURLSH* share = nullptr;
    // Guard the share object when requests run on several threads; one
    // lock per kind of shared data, because libcurl holds more than one at
    // a time.
    std::mutex shareLocks[CURL_LOCK_DATA_LAST];
    // The user agent (CURLOPT_USERAGENT), UTF-8.
    ByteString agent;
    // "host:port" for CURLOPT_PROXY, UTF-8; empty means the system's
    // configured access (libcurl's own proxy environment variables).
    ByteString proxy;

    // The multi handles of the transfers in flight, so that ending the
    // exchanges can wake each one from its wait at once. A transfer adds
    // its handle before it first looks at the end flag and removes it
    // before the handle is cleaned up; the lock keeps a wake-up from
    // reaching a handle that is gone.
    std::mutex transfersLock;
    std::vector<CURLM*> transfers;

    // False when memory runs out.
    bool AddTransfer(CURLM* multi) noexcept;
    void RemoveTransfer(CURLM* multi) noexcept;
    void WakeTransfers() noexcept;
};

using CurlSession = InternetHandle::Session;

}  // namespace qor
