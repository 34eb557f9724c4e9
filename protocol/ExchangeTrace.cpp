#include "protocol/ExchangeTrace.h"

#include "runtime/strings/Base64.h"
#include "runtime/strings/TextEncoding.h"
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

bool StartsWith(const WideChar* text, const WideChar* prefix) noexcept {
    for (; *prefix != 0; ++text, ++prefix) {
        if (*text != *prefix) return false;
    }
    return true;
}

// Rows carry their count in "usage"; events always send usage 0.
const WideChar* ExchangeKind(const WideString& pairs, bool hasBody) noexcept {
    if (hasBody) return u"ui";
    const WideChar* text = pairs.Text();
    for (std::size_t i = 0; i + 6 < pairs.Length(); ++i) {
        const bool atPair = i == 0 || text[i - 1] == u' ';
        if (atPair && StartsWith(text + i, u"usage=")) return text[i + 6] == u'0' ? u"event" : u"regular";
    }
    return u"event";
}

}  // namespace

void TraceExchange(const StateStore& store, const WideString& signedText, bool hasBody, int httpStatus,
                   ResultCode result, const WideChar* why) noexcept {
    if (!TraceIsOn()) return;
    WideString pairs;
    if (ReadablePairs(signedText, pairs) < 0) pairs.Release();
    const WideChar* kind = ExchangeKind(pairs, hasBody);
    const WideChar* verb = hasBody ? u"POST" : u"GET";
    if (result < 0) {
        QOR_TRACE(u"exchange %s %s pairs=[%s] status=%d result=%s schedule unchanged why=%s", kind, verb, pairs.Text(),
                  httpStatus, TraceResult(result).text, why);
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
