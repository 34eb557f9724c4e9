#include "protocol/ExchangeTrace.h"

#include "runtime/strings/Base64.h"
#include "runtime/format/Formatter.h"
#include "runtime/strings/TextEncoding.h"
#include "runtime/sync/Clock.h"
#include "runtime/trace/Trace.h"
#include "state/StateStore.h"

namespace qor {
namespace {

constexpr std::int64_t kUnitsPerSecond = 10000000;

// The query's pairs separated by spaces, from the part before "&z=".
ResultCode ReadablePairs(const WideString& signedText, WideString& pairs) noexcept {
    const WideChar* text = signedText.Text();
    std::size_t end = 0;
    while (end < signedText.Length() && !(text[end] == u'&' && text[end + 1] == u'z' && text[end + 2] == u'=')) {
        ++end;
    }
    ByteString bytes;
    ResultCode r = Base64DecodeToBytes(text, end, bytes);
    if (r < 0) return r;
    r = BytesToWide(bytes.Text(), bytes.Length(), TextEncoding::Ansi, pairs);
    if (r < 0) return r;
    for (std::size_t i = 0; i < pairs.Length(); ++i) {
        if (pairs.Data()[i] == u'&') pairs.Data()[i] = u' ';
    }
    return 0;
}

const WideChar* KindName(ReportKind kind) noexcept {
    switch (kind) {
        case ReportKind::Regular:
            return u"regular";
        case ReportKind::Ui:
            return u"ui";
        case ReportKind::Event:
            break;
    }
    return u"event";
}

bool SameText(const WideChar* a, const WideChar* b) noexcept {
    for (; *a != 0 && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

// What a failed exchange leads to, for "why is my report not arriving?".
// The worker moves the due time of what it sent one delay on after its
// batch, also after a failure, so the next try of a row or of the UI
// actions comes then; an event is never kept. An exchange that QorRLDestroy
// cut off leaves its row to the next engine. "answered": the server has the
// report, so it counts as delivered.
ResultCode DescribeConsequence(const StateStore& store, const WideChar* kind, const WideChar* why,
                               WideString& out) noexcept {
    const bool answered = SameText(why, u"answered");
    if (SameText(kind, u"event")) {
        return out.Assign(answered ? u"the server has the event" : u"the event is lost: events are not kept or retried");
    }
    const bool ui = SameText(kind, u"ui");
    const WideChar* what = ui ? u"the ui actions" : u"the row";
    if (SameText(why, u"cancelled")) {
        return FormatWide(out, u"QorRLDestroy ended the exchange: %s %s queued for the next engine's worker", what,
                          ui ? u"stay" : u"stays");
    }
    const std::int64_t delay = ui ? store.UiDelay() : store.Delay();
    if (delay < 0) {
        return FormatWide(out, u"%s %s; ui actions are off, no further try", what,
                          answered ? u"count as delivered and are removed" : u"stay queued");
    }
    std::uint64_t now = 0;
    if (store.Clock().LocalNow(now) < 0) now = GetSystemTimeNow();
    const std::uint64_t next = NextDueTime(now, delay);
    if (answered) {
        return FormatWide(out, u"%s %s; next due about %s (local time, in %I64ds)", what,
                          ui ? u"count as delivered and are removed" : u"counts as delivered and is removed",
                          TraceMoment(next).text, delay / kUnitsPerSecond);
    }
    return FormatWide(out, u"%s %s: next try about %s (local time, one delay: %I64ds)", what,
                      ui ? u"stay queued" : u"stays queued", TraceMoment(next).text, delay / kUnitsPerSecond);
}

}  // namespace

void TraceExchange(ReportKind reportKind, const StateStore& store, const WideString& signedText, int httpStatus,
                   ResultCode result, const WideChar* why) noexcept {
    if (!TraceIsOn()) return;
    WideString pairs;
    if (ReadablePairs(signedText, pairs) < 0) pairs.Release();
    const WideChar* kind = KindName(reportKind);
    const WideChar* verb = reportKind == ReportKind::Ui ? u"POST" : u"GET";
    if (result < 0) {
        WideString consequence;
        if (DescribeConsequence(store, kind, why, consequence) < 0) consequence.Release();
        QOR_TRACE(u"exchange %s %s pairs=[%s] status=%d result=%s why=%s: %s", kind, verb, pairs.Text(), httpStatus,
                  TraceResult(result).text, why, consequence.Text());
        return;
    }
    QOR_TRACE(
        u"exchange %s %s pairs=[%s] status=%d result=%s next_connection=%s delay=%I64ds "
        u"next_ui_connection=%s ui_delay=%I64ds",
        kind, verb, pairs.Text(), httpStatus, TraceResult(result).text, TraceMoment(store.NextConnection()).text,
        store.Delay() / kUnitsPerSecond, TraceMoment(store.NextUiConnection()).text,
        store.UiDelay() < 0 ? -1 : store.UiDelay() / kUnitsPerSecond);
}

}  // namespace qor
