#include "protocol/TransportOutcome.h"

namespace qor {
namespace {

struct OutcomeRow {
    TransportOutcome outcome;
    // A Win32 error number turned into 0xC007xxxx, or 0 when `code` applies.
    std::uint32_t systemError;
    ResultCode code;
    const WideChar* name;
};

// The one mapping from a client's outcome to what the exports return. The
// network failures keep the system's error numbers that hosts have always
// seen (WinINet's numbering); the proxy's refusal has a library code, so it
// is not mistaken for an answer of the reporting server.
constexpr OutcomeRow kOutcomes[] = {
    {TransportOutcome::Answered, 0, 0, u"answered"},
    {TransportOutcome::Unreachable, 12029, 0, u"unreachable"},            // ERROR_INTERNET_CANNOT_CONNECT
    {TransportOutcome::NameNotResolved, 12007, 0, u"name_not_resolved"},  // ERROR_INTERNET_NAME_NOT_RESOLVED
    {TransportOutcome::NoAnswer, 12030, 0, u"closed_without_answer"},     // ERROR_INTERNET_CONNECTION_ABORTED
    {TransportOutcome::ConnectionLost, 12031, 0, u"connection_lost"},     // ERROR_INTERNET_CONNECTION_RESET
    {TransportOutcome::Cancelled, 12017, 0, u"cancelled"},                // ERROR_INTERNET_OPERATION_CANCELLED
    {TransportOutcome::TooLarge, 12152, 0, u"headers_too_large"},         // ERROR_HTTP_INVALID_SERVER_RESPONSE
    {TransportOutcome::TimedOut, 12002, 0, u"timed_out"},                 // ERROR_INTERNET_TIMEOUT
    {TransportOutcome::ProxyRefused, 0, rc::kProxyRefused, u"proxy_refused"},
    {TransportOutcome::RedirectRefused, 12156, 0, u"redirect_refused"},  // ERROR_HTTP_REDIRECT_FAILED
    {TransportOutcome::OutOfMemory, 0, rc::kOutOfMemory, u"out_of_memory"},
    {TransportOutcome::ClientFailure, 12004, 0, u"client_failure"},  // ERROR_INTERNET_INTERNAL_ERROR
};

const OutcomeRow& RowOf(TransportOutcome outcome) noexcept {
    for (const OutcomeRow& row : kOutcomes) {
        if (row.outcome == outcome) return row;
    }
    return kOutcomes[sizeof kOutcomes / sizeof kOutcomes[0] - 1];
}

}  // namespace

ResultCode ResultOfOutcome(TransportOutcome outcome) noexcept {
    const OutcomeRow& row = RowOf(outcome);
    return row.systemError != 0 ? ResultFromLastError(row.systemError) : row.code;
}

const WideChar* OutcomeName(TransportOutcome outcome) noexcept { return RowOf(outcome).name; }

}  // namespace qor
