// One request of the platform's HTTP client, in the steps of the exchange:
// connect and open (no traffic yet), send with an optional body, query the
// status text, read the answer in pieces. The destructor closes the request
// and then the connection.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/ExchangeTarget.h"
#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"

namespace qor {

class HttpRequest {
public:
    HttpRequest() noexcept = default;
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // Connects to the target's server, sets the proxy credentials by the
    // target's rule and opens an HTTP/1.0 request for `path`, POST when
    // `post` is set and GET otherwise, whose answer is not cached.
    // Failures: ResultFromLastError of the client's error.
    ResultCode Open(const ExchangeTarget& target, bool post, const WideString& path) noexcept;
    // Sends the request without extra headers; the body only with POST.
    ResultCode Send(const void* body, std::uint32_t length) noexcept;
    // The status code as the client reports it in text, at most 16 bytes;
    // false when it cannot be read.
    bool QueryStatusText(unsigned char (&text)[16], std::uint32_t* length) noexcept;
    // Up to `capacity` bytes of the answer body; *got = 0 at the end. False
    // when the read fails.
    bool ReadPiece(void* buffer, std::uint32_t capacity, std::uint32_t* got) noexcept;

private:
    void* connection_ = nullptr;  // Windows: the connection handle; Linux: the transfer
    void* request_ = nullptr;     // Windows: the request handle
};

}  // namespace qor
