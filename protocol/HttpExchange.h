// The one exchange of every report with the reporting server: the signed
// request text as an HTTP/1.0 request, redirects followed by the library's
// rule, and the schedule from the final answer. Bounded in time by the
// target's limits, in size by the caps on the answer.
// The caller holds the engine lock; the exchange takes no lock.
#pragma once

#include "protocol/ExchangeTarget.h"
#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"

namespace qor {

class SeekableStream;
class StateStore;

// Sends GET "/?" + signedText, or POST with the bytes of `body` from its
// current position to its end, and applies the answer to `store`'s schedule. 0:
// status 200 or 204 with "NextCall="; rc::kHttpStatus another status from the
// server; rc::kNoNextCall no "NextCall="; rc::kAnswerReadFailed a body longer
// than 1 MiB; without an answer of the server, the result of its
// TransportOutcome (ResultOfOutcome): a 407 of the proxy as
// rc::kProxyRefused, a refused redirect, headers past their cap, a time
// limit, a connection closed before any status line; the clock's failure; a
// caught QorException's code; rc::kUnexpectedException any other exception.
ResultCode ExchangeReport(const ExchangeTarget& target, StateStore& store, const WideString& signedText,
                          SeekableStream* body) noexcept;

}  // namespace qor
