// The three kinds of report: regular reports and UI actions are recorded in
// the state file for the worker, event reports go to the server at once; and
// the two sends of what was recorded, which the worker's cycle calls.
//
// Texts from the host arrive as UTF-16 that has already made the round trip
// through the ANSI code page. Every operation catches QorException and
// returns its code.
#pragma once

#include <cstdint>

#include "protocol/ExchangeTrace.h"
#include "protocol/ReportContext.h"
#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"

namespace qor {

struct RegularMessageRow;
class SeekableStream;
class StateStore;

// One report's exchange with the server, under the engine lock the caller
// holds: the exchange (which changes nothing), then its answer applied to
// `store`'s schedule on the store's clock, then the trace line of `kind`. The
// result is the exchange's, or the clock's failure when applying the answer.
ResultCode ExchangeAndApply(const ExchangeTarget& target, StateStore& store, ReportKind kind,
                            const WideString& signedText, SeekableStream* body) noexcept;

// The description of the event sent when recording a regular report or a
// UI action could not write the state file.
inline constexpr const WideChar* kSaveErrorText = u"XML save file error";
inline constexpr const WideChar* kSaveErrorTextUi = u"XML save file error (UI)";
// The action number of those events.
inline constexpr std::int32_t kSaveErrorAction = 5;

// When the kind just recorded goes out, read while the recording holds the
// engine lock, so that a trace of it needs no second acquisition: the due
// time (kNever for none) and the local time of the reading.
struct RecordingSchedule {
    std::uint64_t due = 0;
    std::uint64_t now = 0;
};

// Adds one to the row (licence type, percent-encoded components, the identity's
// application id and product version, expiry pair) and writes the state file. 0
// recorded; rc::kNoEngine not accepting reports; rc::kStateNotWritten the file
// was not written (after one "XML save file error" event); the failure of the
// lock wait or of encoding. `hasExpiry` false ignores `expired`. A recorded
// row fills `after` when given.
ResultCode EnqueueRegularReport(ReportContext& context, std::int32_t licenseType, const WideString& components,
                                bool hasExpiry, std::int32_t expired, RecordingSchedule* after = nullptr) noexcept;

// Sends one event at once as a GET request (action, licence type in
// decimal, percent-encoded description, usage 0, "exp" when `hasExpiry`).
// rc::kNoEngine not accepting reports; otherwise the result of building the
// text or of the exchange. The engine lock may be held by the caller.
ResultCode SendEventReport(ReportContext& context, std::int32_t action, std::int32_t licenseType,
                           const WideString& description, bool hasExpiry, std::int32_t expired) noexcept;

// Records a UI action (the low 16 bits of actionId) at the current UTC time. 0
// recorded; rc::kNoEngine not accepting reports; rc::kUiReportingOff UI actions
// are switched off (the file is not touched); rc::kStateNotWritten the file was
// not written (after one "XML save file error (UI)" event); the lock's failure.
// A recorded action fills `after` when given.
ResultCode EnqueueUiAction(ReportContext& context, std::int32_t actionId, RecordingSchedule* after = nullptr) noexcept;

// Whether the result of sending a queued row or UI batch means the server
// has it: not negative, or the server answered but unusably (rc::kHttpStatus,
// rc::kNoNextCall, rc::kAnswerReadFailed). Anything else keeps it queued.
bool CountsAsDelivered(ResultCode exchangeResult) noexcept;

// Sends one queued row as a GET request: usage = its element count, "exp"
// when the row carries the expiry pair. The caller holds the engine lock.
ResultCode SendRegularRow(ReportContext& context, const RegularMessageRow& row, std::int32_t elementCount) noexcept;

// Sends every queued UI action as the body of one POST request with a query
// whose host-given values are all empty. The caller holds the engine lock.
ResultCode SendUiActions(ReportContext& context) noexcept;

}  // namespace qor
