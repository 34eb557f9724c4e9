#include "engine/EngineTrace.h"

#include "runtime/format/Formatter.h"
#include "runtime/trace/Trace.h"

namespace qor {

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
    QOR_TRACE(u"init result=%s%s state=\"%s\" server=%s:%u proxy=%s worker=%s machine_id=%s",
              TraceResult(result).text, failed.Text(), engine.StatePath().Text(), engine.ServerHost().Text(),
              static_cast<unsigned>(engine.ServerPort()), proxy.Text(), workerStarts ? u"starts" : u"off",
              engine.MachineId().Text());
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
