// The seam between the exchange and the HTTP client: one request out, one
// answer back, in terms of no particular client. The client is chosen at
// build time (QOR_HTTP_CLIENT): HttpRequest_<client>.cpp and
// InternetHandle_<client>.cpp implement this header and InternetHandle.h.
//
// A client sends the request as HTTP/1.0 with the agent name and no extra
// header, through the proxy of the internet handle with the target's proxy
// credentials (offered when the proxy asks for them), follows no redirect,
// sets the limits of the target on every step and ends by the deadline at
// the latest.
#pragma once

#include <cstdint>

#include "protocol/ExchangeLimits.h"
#include "protocol/ExchangeTarget.h"
#include "protocol/RedirectRule.h"
#include "protocol/ServerAnswer.h"
#include "protocol/TransportOutcome.h"
#include "runtime/strings/WideString.h"

namespace qor {

// What one request delivered.
struct HttpReply {
    TransportOutcome outcome = TransportOutcome::ClientFailure;
    // The status number when the outcome is Answered.
    int status = 0;
    // The Location header of a redirect status, at most kLocationLimitBytes
    // (a longer one is left empty).
    ByteString location;
    // The body of a 200 or 204 answer, up to kAnswerLimitBytes; the body of
    // any other status is not kept.
    AnswerText body;
    // The body of a 200 or 204 answer was longer than its cap.
    bool bodyOverLimit = false;
};

// Sends `hop` (with `body` of `bodyLength` bytes for a POST) and reads the
// answer into `reply`. Never throws; the outcome says how it ended.
void SendHttpRequest(const ExchangeTarget& target, const HopTarget& hop, const unsigned char* body,
                     std::uint32_t bodyLength, ExchangeClock::time_point deadline, HttpReply& reply) noexcept;

}  // namespace qor
