#include "protocol/InternetHandle.h"

#include "protocol/InternetHandle_wininet.h"

#include <new>

#include "runtime/errors/AssertFailed.h"

namespace qor {
namespace {

ResultCode LastError() noexcept {
    const ResultCode r = ResultFromLastError(GetLastError());
    return r < 0 ? r : rc::kNotAvailable;
}

}  // namespace

ResultCode InternetHandle::Open(const WideChar* proxyText) noexcept {
    QOR_CHECK(session_ == nullptr);
    const bool named = proxyText != nullptr && proxyText[0] != 0;
    // 0: the system's configured access (INTERNET_OPEN_TYPE_PRECONFIG);
    // 3: the named proxy (INTERNET_OPEN_TYPE_PROXY), with no bypass list.
    const DWORD access = named ? INTERNET_OPEN_TYPE_PROXY : INTERNET_OPEN_TYPE_PRECONFIG;
    HANDLE ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (ended == nullptr) return LastError();
    HINTERNET root = InternetOpenW(reinterpret_cast<const wchar_t*>(kAgentName), access,
                                   named ? reinterpret_cast<const wchar_t*>(proxyText) : nullptr, nullptr, 0);
    if (root == nullptr) {
        const ResultCode r = LastError();
        CloseHandle(ended);
        return r;
    }
    Session* session = new (std::nothrow) Session;
    if (session == nullptr) {
        InternetCloseHandle(root);
        CloseHandle(ended);
        return rc::kOutOfMemory;
    }
    session->root = root;
    session->ended = ended;
    session_ = session;
    return 0;
}

void InternetHandle::Session::Release() noexcept {
    if (references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    InternetCloseHandle(root);
    CloseHandle(ended);
    delete this;
}

void InternetHandle::EndExchanges() noexcept {
    if (session_ == nullptr) return;
    // The event ends every wait for a request at once; the waiting caller
    // then closes its request handle, which ends the call where WinINet
    // keeps its documentation.
    if (!ended_.exchange(true, std::memory_order_acq_rel)) SetEvent(session_->ended);
}

void InternetHandle::Close() noexcept {
    if (session_ == nullptr) return;
    session_->Release();
    session_ = nullptr;
    ended_.store(false, std::memory_order_release);
}

}  // namespace qor
