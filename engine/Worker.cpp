#include "engine/Worker.h"

#include "engine/ReportEngine.h"
#include "protocol/RegularBatch.h"
#include "protocol/Reports.h"
#include "runtime/sync/Clock.h"
#include "runtime/sync/MutexGuard.h"
#include "runtime/trace/Trace.h"
#include "state/StateStore.h"

namespace qor {
namespace {

constexpr std::uint64_t kUnitsPerMillisecond = 10000u;

// Sends every queued UI action as one batch. A batch the server did not get
// stays queued for the next due time; the worker goes on, as for a row.
CycleEnd SendUiBatch(ReportEngine& engine, std::uint64_t now) {
    StateStore& store = engine.Store();
    MutexGuard lock;
    if (AcquireEngineLockWhileAccepting(engine, lock) < 0) return CycleEnd::EndWorker;
    if (!store.UiActions().empty()) {
        // The batch is what the file holds now.
        if (store.ReloadIfChanged() < 0) return CycleEnd::EndWorker;
        if (!store.UiActions().empty() && CountsAsDelivered(SendUiActions(engine))) {
            store.ClearUiActions();
            if (store.SaveStateFile() < 0) return CycleEnd::EndWorker;
        }
    }
    store.SetNextUiConnection(NextDueTime(now, store.UiDelay()));
    return CycleEnd::Continue;
}

CycleEnd RunCycle(ReportEngine& engine, std::uint64_t now, std::uint32_t& waitMilliseconds) {
    StateStore& store = engine.Store();
    MutexGuard lock;
    if (AcquireEngineLockWhileAccepting(engine, lock) < 0) return CycleEnd::EndWorker;
    if (store.ReloadIfChanged() < 0) return CycleEnd::EndWorker;
    const bool regularDue = IsDue(store.NextConnection(), now);
    const bool uiDue = IsDue(store.NextUiConnection(), now);
    lock.Release();

    if (regularDue) {
        if (SendRegularBatch(engine) == RowSend::EndWorker) return CycleEnd::EndWorker;
        // Also without rows, and after a failed send: the next try comes one
        // DELAY later.
        if (AcquireEngineLockWhileAccepting(engine, lock) < 0) return CycleEnd::EndWorker;
        store.SetNextConnection(NextDueTime(now, store.Delay()));
        lock.Release();
    }
    if (uiDue && SendUiBatch(engine, now) == CycleEnd::EndWorker) return CycleEnd::EndWorker;

    if (AcquireEngineLockWhileAccepting(engine, lock) < 0) return CycleEnd::EndWorker;
    waitMilliseconds = WorkerWaitMilliseconds(now, store.NextConnection(), store.NextUiConnection());
    return CycleEnd::Continue;
}

class SystemClock final : public WorkerClock {
public:
    std::uint64_t Now() noexcept override {
        std::uint64_t now = 0;
        // Without local time the unconverted system time still orders the
        // schedule.
        if (GetLocalTimeNow(&now) < 0) now = GetSystemTimeNow();
        return now;
    }
    // The store and the answers keep the local clock's failure.
    ResultCode LocalNow(std::uint64_t& now) noexcept override { return SystemScheduleClock().LocalNow(now); }
    bool SleepUntilWoken(EventHolder& wake, std::uint32_t milliseconds) noexcept override {
        return wake.Wait(milliseconds) == 0;
    }
};

}  // namespace

WorkerClock& SystemWorkerClock() noexcept {
    static SystemClock clock;
    return clock;
}

CycleEnd RunWorkerCycle(ReportEngine& engine, std::uint64_t now, std::uint32_t& waitMilliseconds) noexcept {
    // An exception (a malformed value in a reloaded file, a failed copy)
    // ends the worker; the guards have released the lock on the way out.
    try {
        return RunCycle(engine, now, waitMilliseconds);
    } catch (...) {
        return CycleEnd::EndWorker;
    }
}

ResultCode StartWorker(ReportEngine& engine) noexcept {
    // The wake event exists before the thread does, so a stop can always
    // signal it.
    EventHolder& wake = engine.WakeEvent();
    ResultCode r = wake.HasHandle() ? wake.Reset() : wake.Create();
    if (r < 0) return r;
    engine.SetState(EngineState::WorkerRunning);
    r = engine.Worker().Start();
    if (r < 0) engine.SetState(EngineState::Ready);
    return r;
}

ResultCode RunWorker(ReportEngine& engine) noexcept {
    if (!engine.AcceptsReports()) return rc::kNoEngine;
    EventHolder& wake = engine.WakeEvent();
    if (wake.Wait(0) == 0) return 0;
    for (;;) {
        if (!engine.AcceptsReports()) break;
        const std::uint64_t now = engine.Clock().Now();
        std::uint32_t wait = 0;
        if (RunWorkerCycle(engine, now, wait) == CycleEnd::EndWorker) break;
        if (engine.Worker().StopRequest().Wait(0) != rc::kWaitTimeout) break;
        if (!engine.AcceptsReports()) break;
        QOR_TRACE(u"worker wait %u ms until %s (local time)", static_cast<unsigned>(wait),
                  TraceMoment(now + static_cast<std::uint64_t>(wait) * kUnitsPerMillisecond).text);
        if (engine.Clock().SleepUntilWoken(wake, wait)) break;
    }
    return 0;
}

ResultCode WorkerThread::Run() {
    const ResultCode result = RunWorker(engine_);
    QOR_TRACE(u"worker end result=%s", TraceResult(result).text);
    return result;
}

void WorkerThread::StopIfRunning() noexcept {
    if (Started() && !Finished()) StopWorker(engine_);
}

void StopWorker(ReportEngine& engine) noexcept {
    // The state is set without waiting for the engine lock, which an
    // exchange in flight may hold for as long as the network takes.
    engine.SetState(EngineState::NotReady);
    if (engine.WakeEvent().HasHandle()) engine.WakeEvent().Set();
    WorkerThread& worker = engine.Worker();
    if (!worker.Started() || !worker.HasHandle()) return;
    worker.RequestStop();
    // An exchange in flight ends at once with a failure, which keeps its row
    // or UI batch queued; the engine must outlive the worker, so the wait
    // has no limit.
    engine.Internet().EndExchanges();
    worker.Wait(kInfinite);
}

}  // namespace qor
