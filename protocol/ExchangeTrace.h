// The trace line of one exchange with the reporting server.
#pragma once

#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"

namespace qor {

class StateStore;

// The three kinds of report, as the caller of an exchange knows them.
enum class ReportKind { Regular, Event, Ui };

// "exchange KIND VERB pairs=[...] status=N result=0x... " and the schedule
// the answer set, or for a failure "why=WHY: CONSEQUENCE", WHY the word of
// the transport's outcome ("answered" when the server's answer was unusable,
// "timed_out", "proxy_refused", "cancelled", ...) and CONSEQUENCE what comes
// of it: a row or the UI actions stay queued with the time of the next try,
// count as delivered, wait for the next engine, or an event is lost. The
// pairs are decoded from the Base64 part of the signed text, exactly as
// sent; neither the Base64 text nor the digest appears. KIND is the
// caller's: "regular", "event" or "ui" (the one POST). Does nothing while
// the trace is off.
void TraceExchange(ReportKind kind, const StateStore& store, const WideString& signedText, int httpStatus,
                   ResultCode result, const WideChar* why) noexcept;

}  // namespace qor
