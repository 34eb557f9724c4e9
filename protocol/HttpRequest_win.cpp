#include "protocol/HttpRequest.h"

#include <windows.h>

#include <wininet.h>

namespace qor {
namespace {

// The request's answer is not written to the cache (INTERNET_FLAG_NO_CACHE_WRITE).
constexpr DWORD kNoCacheWrite = 0x04000000;

ResultCode LastClientError() noexcept {
    const ResultCode r = ResultFromLastError(GetLastError());
    return r < 0 ? r : rc::kNotAvailable;
}

const wchar_t* Wide(const WideChar* text) noexcept { return reinterpret_cast<const wchar_t*>(text); }

void SetTextOption(HINTERNET handle, DWORD option, const WideChar* text) noexcept {
    // The length is in characters; a failure leaves the request without it.
    (void)InternetSetOptionW(handle, option, const_cast<wchar_t*>(Wide(text)), static_cast<DWORD>(TextLength(text)));
}

}  // namespace

HttpRequest::~HttpRequest() {
    if (request_ != nullptr) InternetCloseHandle(static_cast<HINTERNET>(request_));
    if (connection_ != nullptr) InternetCloseHandle(static_cast<HINTERNET>(connection_));
}

ResultCode HttpRequest::Open(const ExchangeTarget& target, bool post, const WideString& path) noexcept {
    if (target.internet->ExchangesEnded()) return ResultFromLastError(ERROR_INTERNET_OPERATION_CANCELLED);
    HINTERNET connection = InternetConnectW(static_cast<HINTERNET>(target.internet->Native()), Wide(target.serverHost),
                                            target.serverPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    if (connection == nullptr) return LastClientError();
    connection_ = connection;
    if (target.proxyUser[0] != 0) {
        SetTextOption(connection, INTERNET_OPTION_PROXY_USERNAME, target.proxyUser);
        // An empty password is set as well: some WinINet implementations
        // (Wine's) read a missing password as a null text when the proxy
        // asks for credentials and crash the process. The credentials on the
        // wire are the same ("user:").
        SetTextOption(connection, INTERNET_OPTION_PROXY_PASSWORD, target.proxyPassword);
    }
    HINTERNET request = HttpOpenRequestW(connection, post ? L"POST" : L"GET", Wide(path.Text()), L"HTTP/1.0", nullptr,
                                         nullptr, kNoCacheWrite, 0);
    if (request == nullptr) return LastClientError();
    request_ = request;
    return 0;
}

ResultCode HttpRequest::Send(const void* body, std::uint32_t length) noexcept {
    if (!HttpSendRequestW(static_cast<HINTERNET>(request_), nullptr, 0, const_cast<void*>(body), length)) {
        return LastClientError();
    }
    return 0;
}

bool HttpRequest::QueryStatusText(unsigned char (&text)[16], std::uint32_t* length) noexcept {
    DWORD size = sizeof text;
    if (!HttpQueryInfoW(static_cast<HINTERNET>(request_), HTTP_QUERY_STATUS_CODE, text, &size, nullptr)) {
        return false;
    }
    *length = size;
    return true;
}

bool HttpRequest::ReadPiece(void* buffer, std::uint32_t capacity, std::uint32_t* got) noexcept {
    DWORD read = 0;
    if (!InternetReadFile(static_cast<HINTERNET>(request_), buffer, capacity, &read)) return false;
    *got = read;
    return true;
}

}  // namespace qor
