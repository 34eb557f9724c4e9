#include "protocol/InternetHandle.h"

#include "protocol/InternetHandle_curl.h"

#include <algorithm>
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

void DestroySession(CurlSession* session) noexcept {
    if (session->share != nullptr) curl_share_cleanup(session->share);
    delete session;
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

bool InternetHandle::Session::AddTransfer(CURLM* multi) noexcept {
    std::lock_guard<std::mutex> guard(transfersLock);
    try {
        transfers.push_back(multi);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void InternetHandle::Session::RemoveTransfer(CURLM* multi) noexcept {
    std::lock_guard<std::mutex> guard(transfersLock);
    transfers.erase(std::remove(transfers.begin(), transfers.end(), multi), transfers.end());
}

void InternetHandle::Session::WakeTransfers() noexcept {
    std::lock_guard<std::mutex> guard(transfersLock);
    // curl_multi_wakeup may be called from any thread; a transfer that is
    // not waiting yet returns from its next wait at once.
    for (CURLM* multi : transfers) (void)curl_multi_wakeup(multi);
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
    // The flag first: a transfer that registers after the wake-ups below
    // sees it before it waits; one registered before is woken and sees it.
    ended_.store(true, std::memory_order_release);
    session_->WakeTransfers();
}

void InternetHandle::Close() noexcept {
    if (session_ == nullptr) return;
    DestroySession(session_);
    session_ = nullptr;
    ended_.store(false, std::memory_order_release);
}

}  // namespace qor
