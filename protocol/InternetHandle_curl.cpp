#include "protocol/InternetHandle.h"

#include "protocol/InternetHandle_curl.h"

#include <mutex>
#include <new>

#include "runtime/errors/AssertFailed.h"
#include "runtime/strings/TextEncoding.h"

namespace qor {

namespace {

// curl_global_init is not safe to run on two threads at once; it runs once
// per process and stays in effect until the process ends.
CURLcode GlobalInitOnce() noexcept {
    static std::once_flag once;
    static CURLcode result = CURLE_FAILED_INIT;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return result;
}

std::mutex& ShareLock(void* user, curl_lock_data data) {
    const int index = data > CURL_LOCK_DATA_NONE && data < CURL_LOCK_DATA_LAST ? data : CURL_LOCK_DATA_NONE;
    return static_cast<CurlSession*>(user)->shareLocks[index];
}

void LockShare(CURL*, curl_lock_data data, curl_lock_access, void* user) { ShareLock(user, data).lock(); }

void UnlockShare(CURL*, curl_lock_data data, void* user) { ShareLock(user, data).unlock(); }

// Without it libcurl would switch the process's SIGPIPE handling while it
// cleans up an idle handle, racing the host's own handlers; requests set it
// again with their other options.
bool KeepSignalsAlone(CURL* easy) noexcept { return curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK; }

void DestroyChannel(CurlChannel* channel) noexcept {
    if (channel->multi != nullptr) curl_multi_cleanup(channel->multi);
    if (channel->easy != nullptr) curl_easy_cleanup(channel->easy);
    delete channel;
}

// No request runs any more: every channel is idle.
void DestroySession(CurlSession* session) noexcept {
    for (CurlChannel* channel : session->channels) DestroyChannel(channel);
    // The share outlives the easy handles that use it.
    if (session->share != nullptr) curl_share_cleanup(session->share);
    if (session->headers != nullptr) curl_slist_free_all(session->headers);
    delete session;
}

// Removals of the headers libcurl adds on its own, so that a request carries
// no header beyond the agent and host.
ResultCode BuildHeaders(CurlSession& session) noexcept {
    for (const char* removal : {"Accept:", "Content-Type:", "Expect:"}) {
        curl_slist* grown = curl_slist_append(session.headers, removal);
        if (grown == nullptr) return rc::kOutOfMemory;
        session.headers = grown;
    }
    return 0;
}

// The session's user agent, proxy and the share of its name lookups and
// connections; the caller destroys the session when this fails.
ResultCode SetUpSession(CurlSession& session, const WideChar* proxyText) noexcept {
    ResultCode r = session.agent.Assign("Pelorus");
    if (r < 0) return r;
    if (proxyText != nullptr && proxyText[0] != 0) {
        // The ANSI form (UTF-8 here) replaces what it cannot hold, as the
        // Windows build's conversion does, instead of refusing the host.
        r = WideToBytes(proxyText, kToTerminator, TextEncoding::Ansi, session.proxy);
        if (r < 0) return r;
    }
    r = BuildHeaders(session);
    if (r < 0) return r;
    session.share = curl_share_init();
    if (session.share == nullptr) return rc::kOutOfMemory;
    if (curl_share_setopt(session.share, CURLSHOPT_LOCKFUNC, LockShare) != CURLSHE_OK ||
        curl_share_setopt(session.share, CURLSHOPT_UNLOCKFUNC, UnlockShare) != CURLSHE_OK ||
        curl_share_setopt(session.share, CURLSHOPT_USERDATA, &session) != CURLSHE_OK ||
        curl_share_setopt(session.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK ||
        curl_share_setopt(session.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) != CURLSHE_OK) {
        return rc::kNotAvailable;
    }
    return 0;
}

}  // namespace

CurlChannel* InternetHandle::Session::TakeChannel() noexcept {
    {
        std::lock_guard<std::mutex> guard(channelsLock);
        if (!idle.empty()) {
            CurlChannel* channel = idle.back();
            idle.pop_back();
            return channel;
        }
    }
    CurlChannel* channel = new (std::nothrow) CurlChannel;
    if (channel == nullptr) return nullptr;
    channel->easy = curl_easy_init();
    channel->multi = curl_multi_init();
    // The share is set once: resetting the easy handle keeps it.
    if (channel->easy == nullptr || channel->multi == nullptr || !KeepSignalsAlone(channel->easy) ||
        curl_easy_setopt(channel->easy, CURLOPT_SHARE, share) != CURLE_OK) {
        DestroyChannel(channel);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(channelsLock);
    try {
        channels.push_back(channel);
        // Room for its return, so that handing it back cannot fail.
        idle.reserve(channels.size());
    } catch (const std::bad_alloc&) {
        if (!channels.empty() && channels.back() == channel) channels.pop_back();
        DestroyChannel(channel);
        return nullptr;
    }
    return channel;
}

void InternetHandle::Session::ReturnChannel(CurlChannel* channel) noexcept {
    curl_easy_reset(channel->easy);
    (void)KeepSignalsAlone(channel->easy);
    std::lock_guard<std::mutex> guard(channelsLock);
    idle.push_back(channel);  // never grows past the room reserved
}

void InternetHandle::Session::WakeChannels() noexcept {
    std::lock_guard<std::mutex> guard(channelsLock);
    // curl_multi_wakeup may be called from any thread while another waits.
    for (CurlChannel* channel : channels) (void)curl_multi_wakeup(channel->multi);
}

ResultCode InternetHandle::Open(const WideChar* proxyText) noexcept {
    QOR_CHECK(session_ == nullptr);
    if (GlobalInitOnce() != CURLE_OK) return rc::kNotAvailable;
    CurlSession* session = new (std::nothrow) CurlSession;
    if (session == nullptr) return rc::kOutOfMemory;
    const ResultCode r = SetUpSession(*session, proxyText);
    if (r < 0) {
        DestroySession(session);
        return r;
    }
    session_ = session;
    return 0;
}

void InternetHandle::EndExchanges() noexcept {
    if (session_ == nullptr) return;
    // The flag first: a request whose channel is listed after the wake-ups
    // below sees it before it waits; one listed before is woken and sees it.
    ended_.store(true, std::memory_order_release);
    session_->WakeChannels();
}

void InternetHandle::Close() noexcept {
    if (session_ == nullptr) return;
    DestroySession(session_);
    session_ = nullptr;
    ended_.store(false, std::memory_order_release);
}

}  // namespace qor
