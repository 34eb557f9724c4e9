// The libcurl session behind InternetHandle.
#pragma once

#include <curl/curl.h>

#include <mutex>
#include <vector>

#include "protocol/InternetHandle.h"
#include "runtime/strings/WideString.h"

namespace qor {

// The handles one request at a time runs on: an easy handle and a multi
// handle of its own, so that ending the exchanges can wake its wait. They
// live as long as the session and serve one request after another; between
// two requests the easy handle is reset to libcurl's defaults and is in no
// multi handle.
struct CurlChannel {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
};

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
    // CURLOPT_HTTPHEADER of every request: removes libcurl's own Accept,
    // Content-Type and Expect headers. Only read once built.
    curl_slist* headers = nullptr;

    // Every channel of the session, in use or not, and those not in use.
    // A channel is listed before its first request and stays listed until
    // the session is destroyed, so a wake-up always reaches a live handle.
    std::mutex channelsLock;
    std::vector<CurlChannel*> channels;
    std::vector<CurlChannel*> idle;

    // A channel for one request, made when none is idle; null when memory
    // runs out. The caller hands it back with ReturnChannel.
    CurlChannel* TakeChannel() noexcept;
    // Takes back a channel whose easy handle is in no multi handle.
    void ReturnChannel(CurlChannel* channel) noexcept;
    // Wakes the wait of every channel. A channel that is not waiting returns
    // from its next wait at once.
    void WakeChannels() noexcept;
};

using CurlSession = InternetHandle::Session;

}  // namespace qor
