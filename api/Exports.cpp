// The thirteen exported functions and the frame every one of them runs in:
// take the export lock, check the engine, do the work, release the lock.
// No exception leaves an exported function.
#define QORRL_BUILDING_LIBRARY
#include "api/ReportLibrary.h"

#include "api/ExportLock.h"
#include "api/LibraryState.h"
#include "engine/CallerBuffer.h"
#include "engine/InitializeEngine.h"
#include "engine/ReportEngine.h"
#include "engine/Worker.h"
#include "protocol/Reports.h"
#include "runtime/errors/QorException.h"
#include "runtime/sync/Clock.h"
#include "runtime/trace/Trace.h"
#include "state/Schedule.h"

#include <memory>
#include <utility>

using namespace qor;

namespace {

enum class Needs { Engine, NoEngine, Nothing };

// Runs work under the export lock once the engine check has passed.
template <typename Work>
QorRLResult InFrame(Needs needs, ResultCode whenRefused, Work&& work) noexcept {
    if (Library().loadResult < 0) return Library().loadResult;
    ExportLockGuard guard;
    if (!guard.Held()) return guard.Result();
    const bool hasEngine = Library().engine != nullptr;
    if (needs == Needs::Engine && !hasEngine) return whenRefused;
    if (needs == Needs::NoEngine && hasEngine) return whenRefused;
    return CatchResult(work);
}

const WideChar* Wide(const QorRLChar* text) noexcept { return reinterpret_cast<const WideChar*>(text); }

// The caller's texts are copied; a null text is empty.
ResultCode CopyConfiguration(const QorRLChar* statePath, const QorRLChar* appId, const QorRLChar* productVersion,
                             const QorRLChar* marketingId, int32_t useProxy, const QorRLChar* proxyHost,
                             uint32_t proxyPort, const QorRLChar* proxyUser, const QorRLChar* proxyPassword,
                             EngineConfiguration& configuration) {
    ResultCode r = configuration.statePath.Assign(Wide(statePath));
    if (r < 0) return r;
    r = configuration.appId.Assign(Wide(appId));
    if (r < 0) return r;
    r = configuration.productVersion.Assign(Wide(productVersion));
    if (r < 0) return r;
    r = configuration.marketingId.Assign(Wide(marketingId));
    if (r < 0) return r;
    if (useProxy == 0) return 0;
    configuration.useProxy = true;
    configuration.proxyPort = proxyPort;
    r = configuration.proxyHost.Assign(Wide(proxyHost));
    if (r < 0) return r;
    r = configuration.proxyUser.Assign(Wide(proxyUser));
    if (r < 0) return r;
    return configuration.proxyPassword.Assign(Wide(proxyPassword));
}

// Configures the new engine and initialises it; the caller removes it when
// either step fails.
ResultCode StartEngine(ReportEngine& engine, const EngineConfiguration& configuration, bool startWorker) {
    const ResultCode r = engine.Configure(configuration);
    if (r < 0) return r;
    return InitializeEngine(engine, configuration.appId, startWorker);
}

// Copies the caller's texts, creates and configures the engine and runs its
// initialisation; no engine remains when it fails.
ResultCode CreateEngine(const QorRLChar* statePath, const QorRLChar* appId, const QorRLChar* productVersion,
                        const QorRLChar* marketingId, int32_t useProxy, const QorRLChar* proxyHost, uint32_t proxyPort,
                        const QorRLChar* proxyUser, const QorRLChar* proxyPassword, int32_t startWorker) {
    EngineConfiguration configuration;
    ResultCode r = CopyConfiguration(statePath, appId, productVersion, marketingId, useProxy, proxyHost, proxyPort,
                                     proxyUser, proxyPassword, configuration);
    if (r < 0) return r;

    // The library's pointer names the engine while it initialises; this
    // owner deletes it, with the pointer cleared first, unless the
    // initialisation succeeded: no half-initialised engine remains.
    struct Candidate {
        std::unique_ptr<ReportEngine> engine;
        ~Candidate() {
            if (engine != nullptr) Library().engine = nullptr;
        }
    } candidate;
    try {
        candidate.engine.reset(new ReportEngine);
    } catch (...) {
        return rc::kEngineCreateFailed;
    }
    Library().engine = candidate.engine.get();
    r = StartEngine(*candidate.engine, configuration, (startWorker & 0xFF) != 0);
    if (r < 0) return r;
    // From here the library's pointer owns the engine, until QorRLDestroy.
    (void)candidate.engine.release();
    return 0;
}

QorRLResult Initialize(const QorRLChar* statePath, const QorRLChar* appId, const QorRLChar* productVersion,
                       const QorRLChar* marketingId, int32_t useProxy, const QorRLChar* proxyHost, uint32_t proxyPort,
                       const QorRLChar* proxyUser, const QorRLChar* proxyPassword, int32_t startWorker) noexcept {
    return InFrame(Needs::NoEngine, rc::kEngineExists, [&]() -> ResultCode {
        // The host's environment is read once per engine; a failed
        // initialisation closes the trace on every path.
        StartTraceFromEnvironment();
        const ResultCode r = CreateEngine(statePath, appId, productVersion, marketingId, useProxy, proxyHost, proxyPort,
                                          proxyUser, proxyPassword, startWorker);
        if (r < 0) StopTrace();
        return r;
    });
}

// Checks and copies the caller's report text into `text`, then records it;
// the caller traces `text` and the outcome whichever step failed.
template <typename Record>
ResultCode RecordCallerText(const QorRLChar* callerText, WideString& text, Record&& record) {
    const ResultCode r = ReportTextFromCaller(Wide(callerText), text);
    if (r < 0) return r;
    return record();
}

// After a recording: when what was recorded goes out, so that a trace
// answers "why has it not arrived yet?". Rows wait for next_connection, UI
// actions for next_ui_connection; once the worker has passed a due time,
// also one with nothing queued, the next one is a whole delay away. Without
// a worker here, a process running one on the same state file sends them.
// The schedule was read by the recording, under its hold of the lock.
void TraceWhenRecordingGoes(const ReportEngine& engine, bool uiAction, const RecordingSchedule& schedule) noexcept {
    if (!TraceIsOn()) return;
    const WideChar* what = uiAction ? u"ui actions" : u"regular rows";
    const std::uint64_t due = schedule.due;
    const std::uint64_t now = schedule.now;
    const WideChar* sender =
        engine.RunsWorker() ? u"this process's worker" : u"a worker of another process (worker=off here)";
    if (due == kNever) {
        QOR_TRACE(u"queued %s are never due: the schedule holds no next time", what);
    } else if (due < now) {
        QOR_TRACE(u"queued %s are due since %s (local time): %s sends them in its next cycle", what,
                  TraceMoment(due).text, sender);
    } else {
        QOR_TRACE(u"queued %s go at %s (local time, in %I64u s), sent by %s", what, TraceMoment(due).text,
                  (due - now) / 10000000u, sender);
    }
}

// The schedule a recording reads for its trace line; none while the trace is
// off, which keeps the recording from reading the clock for nothing.
RecordingSchedule* ScheduleForTrace(RecordingSchedule& schedule) noexcept { return TraceIsOn() ? &schedule : nullptr; }

// Reports and getters answer "no engine" until an engine exists.
template <typename Work>
QorRLResult WithEngine(Work&& work) noexcept {
    return InFrame(Needs::Engine, rc::kNoEngine, std::forward<Work>(work));
}

}  // namespace

extern "C" {

QORRL_API QorRLResult QORRL_CALL QorRLInitialization3(const QorRLChar* statePath, const QorRLChar* appId,
                                                      const QorRLChar* productVersion, const QorRLChar* marketingId,
                                                      int32_t useProxy, const QorRLChar* proxyHost, uint32_t proxyPort,
                                                      const QorRLChar* proxyUser, const QorRLChar* proxyPassword,
                                                      int32_t startWorker) {
    return Initialize(statePath, appId, productVersion, marketingId, useProxy, proxyHost, proxyPort, proxyUser,
                      proxyPassword, startWorker);
}

QORRL_API QorRLResult QORRL_CALL QorRLInitialization2(const QorRLChar* statePath, const QorRLChar* appId,
                                                      const QorRLChar* productVersion, const QorRLChar* marketingId,
                                                      int32_t useProxy, const QorRLChar* proxyHost, uint32_t proxyPort,
                                                      const QorRLChar* proxyUser, const QorRLChar* proxyPassword) {
    return Initialize(statePath, appId, productVersion, marketingId, useProxy, proxyHost, proxyPort, proxyUser,
                      proxyPassword, 1);
}

QORRL_API QorRLResult QORRL_CALL QorRLInitialization(const QorRLChar* statePath, const QorRLChar* appId,
                                                     const QorRLChar* productVersion, int32_t useProxy,
                                                     const QorRLChar* proxyHost, uint32_t proxyPort,
                                                     const QorRLChar* proxyUser, const QorRLChar* proxyPassword) {
    return Initialize(statePath, appId, productVersion, nullptr, useProxy, proxyHost, proxyPort, proxyUser,
                      proxyPassword, 1);
}

QORRL_API QorRLResult QORRL_CALL QorRLDestroy(void) {
    return InFrame(Needs::Nothing, 0, [&]() -> ResultCode {
        ReportEngine* engine = Library().engine;
        if (engine == nullptr) return 0;
        // The worker has finished before the engine goes.
        const std::uint64_t stopStart = GetSystemTimeNow();
        if (engine->RunsWorker()) StopWorker(*engine);
        QOR_TRACE(u"destroy stop took %I64u us", (GetSystemTimeNow() - stopStart) / 10);
        std::unique_ptr<ReportEngine> owned(engine);
        Library().engine = nullptr;
        owned.reset();
        StopTrace();
        return 0;
    });
}

QORRL_API QorRLResult QORRL_CALL QorRLRegularReport(int32_t licenseType, const QorRLChar* components) {
    return WithEngine([&]() -> ResultCode {
        WideString text;
        RecordingSchedule schedule;
        const ResultCode r = RecordCallerText(components, text, [&] {
            return EnqueueRegularReport(*Library().engine, licenseType, text, false, 0, ScheduleForTrace(schedule));
        });
        QOR_TRACE(u"record QorRLRegularReport lic=%d components=\"%s\" result=%s", static_cast<int>(licenseType),
                  text.Text(), TraceResult(r).text);
        if (r == 0) TraceWhenRecordingGoes(*Library().engine, false, schedule);
        return r;
    });
}

QORRL_API QorRLResult QORRL_CALL QorRLRegularReport2(int32_t licenseType, const QorRLChar* components,
                                                     int32_t licenseExpired) {
    return WithEngine([&]() -> ResultCode {
        WideString text;
        RecordingSchedule schedule;
        const ResultCode r = RecordCallerText(components, text, [&] {
            return EnqueueRegularReport(*Library().engine, licenseType, text, true, licenseExpired,
                                        ScheduleForTrace(schedule));
        });
        QOR_TRACE(u"record QorRLRegularReport2 lic=%d components=\"%s\" expired=%d result=%s",
                  static_cast<int>(licenseType), text.Text(), static_cast<int>(licenseExpired), TraceResult(r).text);
        if (r == 0) TraceWhenRecordingGoes(*Library().engine, false, schedule);
        return r;
    });
}

QORRL_API QorRLResult QORRL_CALL QorRLEventReport(int32_t action, int32_t licenseType, const QorRLChar* description) {
    return WithEngine([&]() -> ResultCode {
        WideString text;
        const ResultCode r = RecordCallerText(
            description, text, [&] { return SendEventReport(*Library().engine, action, licenseType, text, false, 0); });
        QOR_TRACE(u"record QorRLEventReport action=%d lic=%d desc=\"%s\" result=%s", static_cast<int>(action),
                  static_cast<int>(licenseType), text.Text(), TraceResult(r).text);
        return r;
    });
}

QORRL_API QorRLResult QORRL_CALL QorRLEventReport2(int32_t action, int32_t licenseType, const QorRLChar* description,
                                                   int32_t licenseExpired) {
    return WithEngine([&]() -> ResultCode {
        WideString text;
        const ResultCode r = RecordCallerText(description, text, [&] {
            return SendEventReport(*Library().engine, action, licenseType, text, true, licenseExpired);
        });
        QOR_TRACE(u"record QorRLEventReport2 action=%d lic=%d desc=\"%s\" expired=%d result=%s",
                  static_cast<int>(action), static_cast<int>(licenseType), text.Text(),
                  static_cast<int>(licenseExpired), TraceResult(r).text);
        return r;
    });
}

QORRL_API QorRLResult QORRL_CALL QorRLUIActionReport(int32_t actionId) {
    return WithEngine([&]() -> ResultCode {
        RecordingSchedule schedule;
        const ResultCode r = EnqueueUiAction(*Library().engine, actionId, ScheduleForTrace(schedule));
        QOR_TRACE(u"record QorRLUIActionReport action_id=0x%X result=%s", static_cast<unsigned>(actionId),
                  TraceResult(r).text);
        if (r == 0) TraceWhenRecordingGoes(*Library().engine, true, schedule);
        return r;
    });
}

QORRL_API QorRLResult QORRL_CALL QorRLGetMachineId(const QorRLChar** machineId) {
    return WithEngine([&]() -> ResultCode {
        if (machineId == nullptr) return rc::kInvalidParameter;
        *machineId = reinterpret_cast<const QorRLChar*>(Library().engine->MachineId().Text());
        return 0;
    });
}

QORRL_API QorRLResult QORRL_CALL QorRLGetMachineId2(char* buffer, uint32_t bufferSize, uint32_t* requiredSize) {
    // The ANSI form is made under the lock; the copy follows after it.
    ByteString ansi;
    const ResultCode r =
        WithEngine([&]() -> ResultCode { return ToAnsiForCaller(Library().engine->MachineId(), ansi); });
    if (r < 0) return r;
    return CopyToCallerBuffer(ansi, buffer, bufferSize, requiredSize);
}

QORRL_API QorRLResult QORRL_CALL QorRLGetServerInfo(const QorRLChar** host, uint16_t* port) {
    return WithEngine([&]() -> ResultCode {
        if (host == nullptr || port == nullptr) return rc::kInvalidParameter;
        *host = reinterpret_cast<const QorRLChar*>(Library().engine->ServerHost().Text());
        *port = Library().engine->ServerPort();
        return 0;
    });
}

QORRL_API QorRLResult QORRL_CALL QorRLGetServerInfo2(char* buffer, uint32_t bufferSize, uint32_t* requiredSize,
                                                     uint16_t* port) {
    ByteString ansi;
    uint16_t serverPort = 0;
    const ResultCode r = WithEngine([&]() -> ResultCode {
        serverPort = Library().engine->ServerPort();
        return ToAnsiForCaller(Library().engine->ServerHost(), ansi);
    });
    if (r < 0) return r;
    // The port arrives even when the buffer is too small.
    if (port == nullptr) return rc::kInvalidParameter;
    *port = serverPort;
    return CopyToCallerBuffer(ansi, buffer, bufferSize, requiredSize);
}

}  // extern "C"
