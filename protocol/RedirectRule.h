// The redirect rule of every HTTP client: the library follows redirects
// itself, so that both targets send at most kMaxRedirects + 1 requests per
// report whatever the server answers. Only http locations are followed; a
// POST answered 301, 302 or 303 goes on as a GET without body, 307 and 308
// keep the POST and its body; the final answer decides the exchange.
#pragma once

#include <cstdint>

#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"

namespace qor {

constexpr int kMaxRedirects = 5;

// Where one request goes: the server (or the host a redirect named) and
// the path with its query, beginning with "/".
struct HopTarget {
    WideString host;
    std::uint16_t port = 80;
    WideString path;
    bool post = false;
};

enum class RedirectStep {
    Final,   // the answer decides the exchange
    Follow,  // `next` holds the next request
    Refuse,  // a redirect that is not followed: the exchange fails
};

// Whether `status` is a redirect that names its target in Location.
bool IsRedirectStatus(int status) noexcept;

// The step after an answer of `status` with `location` (its bytes, empty
// when absent) to the request `current`, after `hopsSoFar` redirects. A
// redirect status without Location is final. Refused: a sixth redirect, a
// scheme other than http, user information, a host or port that is not
// plain, control characters or spaces in the location. Bytes of 128 and
// more in the path are percent-encoded. rc::kOutOfMemory when memory runs
// out.
ResultCode NextHop(const HopTarget& current, int status, const char* location, std::size_t locationLength,
                   int hopsSoFar, HopTarget& next, RedirectStep& step) noexcept;

}  // namespace qor
