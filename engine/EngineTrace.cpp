#include "engine/EngineTrace.h"

#include "runtime/format/Formatter.h"
#include "runtime/trace/Trace.h"

namespace qor {

void TraceInitialisation(const ReportEngine& engine, ResultCode result, bool workerStarts) noexcept {
    if (!TraceIsOn()) return;
    WideString proxy;
    if (engine.ProxyEnabled()) {
        FormatWide(proxy, u"on proxy_server=%s:%u proxy_user=%s", engine.ProxyHost().Text(),
                   static_cast<unsigned>(engine.ProxyPort()), engine.ProxyUser().Length() != 0 ? u"set" : u"empty");
    } else {
        proxy.Assign(u"off");
    }
    QOR_TRACE(u"init result=%s state=\"%s\" server=%s:%u proxy=%s worker=%s machine_id=%s", TraceResult(result).text,
              engine.StatePath().Text(), engine.ServerHost().Text(), static_cast<unsigned>(engine.ServerPort()),
              proxy.Text(), workerStarts ? u"starts" : u"off", engine.MachineId().Text());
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
