#include "protocol/InternetHandle.h"

#include <windows.h>

#include <wininet.h>

#include "runtime/errors/AssertFailed.h"

namespace qor {

ResultCode InternetHandle::Open(const WideChar* proxyText) noexcept {
    QOR_CHECK(native_ == nullptr);
    const bool named = proxyText != nullptr && proxyText[0] != 0;
    // 0: the system's configured access (INTERNET_OPEN_TYPE_PRECONFIG);
    // 3: the named proxy (INTERNET_OPEN_TYPE_PROXY), with no bypass list.
    const DWORD access = named ? INTERNET_OPEN_TYPE_PROXY : INTERNET_OPEN_TYPE_PRECONFIG;
    HINTERNET handle = InternetOpenW(reinterpret_cast<const wchar_t*>(kAgentName), access,
                                     named ? reinterpret_cast<const wchar_t*>(proxyText) : nullptr, nullptr, 0);
    if (handle == nullptr) {
        ResultCode r = ResultFromLastError(GetLastError());
        return r < 0 ? r : rc::kNotAvailable;
    }
    native_ = handle;
    return 0;
}

void InternetHandle::EndExchanges() noexcept {
    if (native_ == nullptr) return;
    // Closing the root handle ends the calls in flight on its children; the
    // flag makes sure it is closed once.
    if (!ended_.exchange(true, std::memory_order_acq_rel)) InternetCloseHandle(static_cast<HINTERNET>(native_));
}

void InternetHandle::Close() noexcept {
    if (native_ == nullptr) return;
    if (!ended_.exchange(true, std::memory_order_acq_rel)) InternetCloseHandle(static_cast<HINTERNET>(native_));
    native_ = nullptr;
    ended_.store(false, std::memory_order_release);
}

}  // namespace qor
