// The thirteen exported functions and the frame every one of them runs in:
// take the export lock, check the engine, do the work, release the lock.
// No exception leaves an exported function.
#define QORRL_BUILDING_LIBRARY
#include "api/ReportLibrary.h"

#include "api/ExportLock.h"
#include "api/LibraryState.h"
#include "runtime/errors/QorException.h"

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

QorRLResult Initialize(const QorRLChar*, const QorRLChar*, const QorRLChar*, const QorRLChar*, int32_t,
                       const QorRLChar*, uint32_t, const QorRLChar*, const QorRLChar*, int32_t) noexcept {
    return InFrame(Needs::NoEngine, rc::kEngineExists, [&]() -> ResultCode {
        // The engine object arrives with the engine itself.
        return rc::kEngineCreateFailed;
    });
}

// Reports and getters answer "no engine" until an engine exists.
template <typename Work>
QorRLResult WithEngine(Work&& work) noexcept {
    return InFrame(Needs::Engine, rc::kNoEngine, std::forward<Work>(work));
}

}  // namespace

extern "C" {

QORRL_API QorRLResult QORRL_CALL QorRLInitialization3(const QorRLChar* statePath, const QorRLChar* appId,
                                                       const QorRLChar* productVersion,
                                                       const QorRLChar* marketingId, int32_t useProxy,
                                                       const QorRLChar* proxyHost, uint32_t proxyPort,
                                                       const QorRLChar* proxyUser,
                                                       const QorRLChar* proxyPassword, int32_t startWorker) {
    return Initialize(statePath, appId, productVersion, marketingId, useProxy, proxyHost, proxyPort, proxyUser,
                      proxyPassword, startWorker);
}

QORRL_API QorRLResult QORRL_CALL QorRLInitialization2(const QorRLChar* statePath, const QorRLChar* appId,
                                                       const QorRLChar* productVersion,
                                                       const QorRLChar* marketingId, int32_t useProxy,
                                                       const QorRLChar* proxyHost, uint32_t proxyPort,
                                                       const QorRLChar* proxyUser,
                                                       const QorRLChar* proxyPassword) {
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
    return InFrame(Needs::Nothing, 0, [&]() -> ResultCode { return 0; });
}

QORRL_API QorRLResult QORRL_CALL QorRLRegularReport(int32_t, const QorRLChar*) {
    return WithEngine([&]() -> ResultCode { return rc::kNoEngine; });
}

QORRL_API QorRLResult QORRL_CALL QorRLRegularReport2(int32_t, const QorRLChar*, int32_t) {
    return WithEngine([&]() -> ResultCode { return rc::kNoEngine; });
}

QORRL_API QorRLResult QORRL_CALL QorRLEventReport(int32_t, int32_t, const QorRLChar*) {
    return WithEngine([&]() -> ResultCode { return rc::kNoEngine; });
}

QORRL_API QorRLResult QORRL_CALL QorRLEventReport2(int32_t, int32_t, const QorRLChar*, int32_t) {
    return WithEngine([&]() -> ResultCode { return rc::kNoEngine; });
}

QORRL_API QorRLResult QORRL_CALL QorRLUIActionReport(int32_t) {
    return WithEngine([&]() -> ResultCode { return rc::kNoEngine; });
}

QORRL_API QorRLResult QORRL_CALL QorRLGetMachineId(const QorRLChar**) {
    return WithEngine([&]() -> ResultCode { return rc::kNoEngine; });
}

QORRL_API QorRLResult QORRL_CALL QorRLGetMachineId2(char*, uint32_t, uint32_t*) {
    return WithEngine([&]() -> ResultCode { return rc::kNoEngine; });
}

QORRL_API QorRLResult QORRL_CALL QorRLGetServerInfo(const QorRLChar**, uint16_t*) {
    return WithEngine([&]() -> ResultCode { return rc::kNoEngine; });
}

QORRL_API QorRLResult QORRL_CALL QorRLGetServerInfo2(char*, uint32_t, uint32_t*, uint16_t*) {
    return WithEngine([&]() -> ResultCode { return rc::kNoEngine; });
}

}  // extern "C"
