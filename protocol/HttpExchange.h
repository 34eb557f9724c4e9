// The one exchange of every report with the reporting server: the signed
// request text as an HTTP/1.0 request, redirects followed by the library's
// rule, and the schedule values of the final answer. Bounded in time by the
// target's limits, in size by the caps on the answer. The exchange changes
// nothing of the engine: it says what happened, and its caller applies the
// answer under the engine lock it holds (ExchangeAndApply in Reports.h).
// The exchange takes no lock.
#pragma once

#include "protocol/ExchangeTarget.h"
#include "protocol/TransportOutcome.h"
#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"
#include "state/Schedule.h"

namespace qor {

class SeekableStream;

// What one exchange came to.
struct ExchangeEnd {
    int status = 0;  // the final HTTP status; 0 when no answer came
    TransportOutcome outcome = TransportOutcome::Answered;
    ScheduleAnswer answer;  // the answer's values when the result is 0
};

// Sends GET "/?" + signedText, or POST with the bytes of `body` from its
// current position to its end, and reads the answer's schedule values into
// `end.answer`. 0: status 200 or 204 with "NextCall="; rc::kHttpStatus another status from the
// server; rc::kNoNextCall no "NextCall="; rc::kAnswerReadFailed a body longer
// than 1 MiB; without an answer of the server, the result of its
// TransportOutcome (ResultOfOutcome): a 407 of the proxy as
// rc::kProxyRefused, a refused redirect, headers past their cap, a time
// limit, a connection closed before any status line; a caught
// QorException's code; rc::kUnexpectedException any other exception.
ResultCode ExchangeReport(const ExchangeTarget& target, const WideString& signedText, SeekableStream* body,
                          ExchangeEnd& end) noexcept;

}  // namespace qor
