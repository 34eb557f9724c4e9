#include "engine/EngineTrace.h"

#include "QorBuildSettings.h"
#include "runtime/format/Formatter.h"
#include "runtime/strings/Compare.h"
#include "runtime/sync/Clock.h"
#include "runtime/trace/Trace.h"
#include "state/StateStore.h"

namespace qor {
namespace {

// " NAME=T" in local time, "(due)" when it has passed, or " NAME=never".
void AppendDueTime(WideString& out, const WideChar* name, std::uint64_t due, std::uint64_t now) noexcept {
    WideString part;
    if (due == kNever) {
        FormatWide(part, u" %s=never", name);
    } else {
        FormatWide(part, u" %s=%s%s", name, TraceMoment(due).text, due < now ? u"(due)" : u"");
    }
    out.Append(part.Text());
}

// The schedule and the queue the state file gave this engine: what the
// worker will send, and when.
void DescribeQueue(const StateStore& store, WideString& out) noexcept {
    std::uint64_t now = 0;
    if (GetLocalTimeNow(&now) < 0) now = GetSystemTimeNow();
    AppendDueTime(out, u"next_connection", store.NextConnection(), now);
    AppendDueTime(out, u"next_ui_connection", store.NextUiConnection(), now);
    std::uint64_t reports = 0;
    for (const auto& row : store.RegularMessages()) reports += static_cast<std::uint64_t>(row.second);
    WideString counts;
    FormatWide(counts, u" queued_rows=%u queued_reports=%I64u queued_ui_actions=%u",
               static_cast<unsigned>(store.RegularMessages().size()), reports,
               static_cast<unsigned>(store.UiActions().size()));
    out.Append(counts.Text());
}

// Which of the build's hosts the engine reports to. The host names are
// build settings, which the trace never shows.
const WideChar* ServerHostKind(const WideString& host) noexcept {
    const auto is = [&](const WideChar* name) {
        return CompareOrdinal(host.Text(), host.Length(), name, kToTerminator) == 0;
    };
    if (is(settings::kDefaultServerHost)) return u"default_host";
    for (const settings::ServerHostEntry& entry : settings::kServerHosts) {
        if (is(entry.host)) return u"app_id_host";
    }
    return u"other_host";
}

}  // namespace

ResultCode InitialisationFailure::Set(const WideChar* failedStep, const WideString& failedPath,
                                      ResultCode failedCause, ResultCode code) noexcept {
    step = failedStep;
    cause = failedCause;
    if (path.Assign(failedPath) < 0) path.Release();
    return code;
}

void TraceInitialisation(const ReportEngine& engine, ResultCode result, bool workerStarts,
                         const InitialisationFailure& failure) noexcept {
    if (!TraceIsOn()) return;
    WideString proxy;
    if (engine.ProxyEnabled()) {
        FormatWide(proxy, u"on proxy_server=%s:%u proxy_user=%s", engine.ProxyHost().Text(),
                   static_cast<unsigned>(engine.ProxyPort()), engine.ProxyUser().Length() != 0 ? u"set" : u"empty");
    } else {
        proxy.Assign(u"off");
    }
    WideString failed;
    if (result < 0 && failure.step != nullptr) {
        FormatWide(failed, u" failed=%s path=\"%s\" cause=%s", failure.step, failure.path.Text(),
                   TraceResult(failure.cause).text);
    }
    // A new engine's schedule and queue; the worker has not started yet, so
    // nothing else reads or changes them.
    WideString queue;
    if (result >= 0) DescribeQueue(engine.Store(), queue);
    QOR_TRACE(u"init result=%s%s state=\"%s\" server=%s:%u proxy=%s worker=%s machine_id=%s%s",
              TraceResult(result).text, failed.Text(), engine.StatePath().Text(), ServerHostKind(engine.ServerHost()),
              static_cast<unsigned>(engine.ServerPort()), proxy.Text(), workerStarts ? u"starts" : u"off",
              engine.MachineId().Text(), queue.Text());
}

void TraceStateFileKept(const StateStore& store, ResultCode loadResult) noexcept {
    QOR_TRACE(u"init state file kept: the load stopped part-way result=%s rows_read=%u ui_actions_read=%u",
              TraceResult(loadResult).text, static_cast<unsigned>(store.RegularMessages().size()),
              static_cast<unsigned>(store.UiActions().size()));
}

void TraceWorkerStartFailed(ResultCode result) noexcept {
    QOR_TRACE(u"init worker start failed result=%s", TraceResult(result).text);
}

}  // namespace qor
