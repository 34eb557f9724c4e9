// How one request through the HTTP client ended, in the client's own terms
// of nothing: every client reports one of these, and one table turns it into
// the result code the exports return and the word the trace shows.
#pragma once

#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"

namespace qor {

enum class TransportOutcome {
    Answered,         // a status line arrived; the status number says what
    Unreachable,      // no connection to the server or proxy
    NameNotResolved,  // the server's or proxy's name did not resolve
    NoAnswer,         // connected, but closed before any status line
    ConnectionLost,   // the connection broke during the answer
    Cancelled,        // the exchanges were ended (QorRLDestroy)
    TooLarge,         // the answer's headers passed their cap
    TimedOut,         // a time limit of the exchange passed
    ProxyRefused,     // the proxy answered 407: credentials missing or refused
    RedirectRefused,  // a redirect to another scheme, or one hop too many
    OutOfMemory,
    ClientFailure,  // the client failed in a way none of the above names
};

// The result code that a failed exchange of this outcome returns; 0 for
// Answered, whose status decides instead.
ResultCode ResultOfOutcome(TransportOutcome outcome) noexcept;

// A word for the trace line: "answered", "unreachable", "timed_out", ...
const WideChar* OutcomeName(TransportOutcome outcome) noexcept;

}  // namespace qor
