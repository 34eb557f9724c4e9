// The single engine object: the configuration the host gave at
// initialisation, the machine identifier, the operating-system text, the
// internet handle, the reporting server and the locks that guard them. The
// engine owns its worker thread and gives the report operations what they
// need (ReportContext).
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/WorkerClock.h"
#include "engine/WorkerThread.h"

#include "protocol/ExchangeTarget.h"
#include "protocol/InternetHandle.h"
#include "protocol/QueryIdentity.h"
#include "protocol/ReportContext.h"
#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"
#include "runtime/sync/EventHolder.h"
#include "runtime/sync/MutexHolder.h"
#include "state/StateStore.h"

namespace qor {

enum class EngineState : std::int32_t { NotReady = 0, Ready = 1, WorkerRunning = 2 };

// The reporting server for an application id: the table of the build
// settings, compared exactly (CompareOrdinal); any other text, also the
// empty one, gives the default host. Never null.
const WideChar* SelectServerHost(const WideChar* appId, std::size_t count = kToTerminator) noexcept;

// What the host passed to an initialisation export, copied into the
// library's own texts. A null marketing id is empty.
struct EngineConfiguration {
    WideString statePath;
    WideString appId;
    WideString productVersion;
    WideString marketingId;
    bool useProxy = false;
    WideString proxyHost;
    std::uint32_t proxyPort = 0;  // only the low 16 bits are used
    WideString proxyUser;
    WideString proxyPassword;

    EngineConfiguration() = default;
    ~EngineConfiguration();
    EngineConfiguration(const EngineConfiguration&) = delete;
    EngineConfiguration& operator=(const EngineConfiguration&) = delete;
};

class ReportEngine final : public ReportContext {
public:
    static constexpr std::uint16_t kServerPort = 80;

    // Every text empty, NotReady, port 80, no internet handle, no proxy,
    // start worker set; opens nothing.
    ReportEngine() noexcept;
    // Teardown: takes the engine lock (when it has one and gets it within a
    // moment), closes the internet handle, marks the engine NotReady,
    // releases and closes the lock and the wake event. A worker still
    // running is stopped first.
    ~ReportEngine();

    ReportEngine(const ReportEngine&) = delete;
    ReportEngine& operator=(const ReportEngine&) = delete;

    // The configuration steps of initialisation, in order: state path; the
    // percent-encoded application id, product version and marketing id; the
    // proxy settings when the proxy is used. The first failure is returned;
    // a signing text of the build that is not 39 printable ASCII characters
    // gives rc::kInvalidParameter.
    ResultCode Configure(const EngineConfiguration& configuration) noexcept;

    // Fills the OS text with the percent-encoded description of the system;
    // when the system cannot be asked, the OS text stays empty.
    void FormatOsText() noexcept;
    // "host:port" of the proxy settings.
    ResultCode BuildProxyText(WideString& out) const noexcept;
    // Opens the internet handle: through the named proxy when the proxy is
    // enabled, else with the system's configured access.
    ResultCode OpenInternetHandle() noexcept;
    void CloseInternetHandle() noexcept { internet_.Close(); }
    // Server host = SelectServerHost (appId as the caller passed it).
    ResultCode ChooseServerHost(const WideString& appId) noexcept;
    // Machine identifier = first part, "-", second part.
    ResultCode SetMachineIdParts(const WideString& firstPart, const WideString& secondPart) noexcept;

    // What an exchange with the reporting server needs; valid while the
    // engine lives and its server and proxy settings stay unchanged.
    ExchangeTarget Target() noexcept override;
    // Points the engine at another server. Only tests call it: hosts always
    // report to the chosen host on port 80.
    ResultCode SetServerForTests(const WideChar* host, std::uint16_t port) noexcept;
    // Shorter limits for one exchange, so that tests of hostile servers end
    // quickly. Hosts always get the defaults of ExchangeLimits.
    void SetExchangeLimitsForTests(const ExchangeLimits& limits) noexcept { exchangeLimits_ = limits; }

    // The worker reads the state between its steps while the host's thread
    // stops it, so the state is atomic.
    EngineState State() const noexcept { return state_.load(std::memory_order_acquire); }
    void SetState(EngineState state) noexcept { state_.store(state, std::memory_order_release); }
    bool AcceptsReports() const noexcept override { return State() != EngineState::NotReady; }

    const WideString& AppId() const noexcept { return appId_; }
    const WideString& ProductVersion() const noexcept { return productVersion_; }
    const WideString& MachineIdSecondPart() const noexcept { return machineIdSecond_; }
    const WideString& MachineIdFirstPart() const noexcept { return machineIdFirst_; }
    const WideString& StatePath() const noexcept { return statePath_; }
    const WideString& MachineId() const noexcept { return machineId_; }
    const WideString& OsText() const noexcept { return osText_; }
    const WideString& MarketingId() const noexcept { return marketingId_; }
    // The fields every report query carries, read when a query is built.
    QueryIdentity Identity() const noexcept override {
        return {appId_, productVersion_, machineId_, osText_, marketingId_};
    }
    const WideString& ServerHost() const noexcept { return serverHost_; }
    std::uint16_t ServerPort() const noexcept { return serverPort_; }
    StateStore& Store() noexcept override { return store_; }
    const StateStore& Store() const noexcept { return store_; }
    const InternetHandle& Internet() const noexcept { return internet_; }
    InternetHandle& Internet() noexcept { return internet_; }
    bool ProxyEnabled() const noexcept { return proxyEnabled_; }
    const WideString& ProxyHost() const noexcept { return proxyHost_; }
    std::uint16_t ProxyPort() const noexcept { return proxyPort_; }
    const WideString& ProxyUser() const noexcept { return proxyUser_; }
    const WideString& ProxyPassword() const noexcept { return proxyPassword_; }
    const WideString& LockName() const noexcept { return lockName_; }
    WideString& MutableLockName() noexcept { return lockName_; }
    bool RunsWorker() const noexcept { return runsWorker_; }
    void SetRunsWorker(bool runsWorker) noexcept { runsWorker_ = runsWorker; }
    MutexHolder& EngineLock() noexcept override { return engineLock_; }
    EventHolder& WakeEvent() noexcept { return wakeEvent_; }
    WorkerClock& Clock() noexcept { return *workerClock_; }
    // Only tests give the worker another clock, before it starts.
    void SetWorkerClockForTests(WorkerClock& clock) noexcept {
        workerClock_ = &clock;
        store_.SetClock(clock);
    }
    WorkerThread& Worker() noexcept { return worker_; }

private:
    std::atomic<EngineState> state_{EngineState::NotReady};
    WideString appId_;           // percent-encoded, sent as "pid"
    WideString productVersion_;  // percent-encoded, sent as "pv"
    WideString machineIdSecond_;
    WideString machineIdFirst_;
    WideString statePath_;    // exactly as the caller passed it
    WideString machineId_;    // first part, "-", second part; sent as "mid"
    WideString osText_;       // percent-encoded, sent as "os"
    WideString marketingId_;  // percent-encoded, sent as "marketing_id"
    WideString serverHost_;
    std::uint16_t serverPort_ = kServerPort;
    ExchangeLimits exchangeLimits_;
    StateStore store_;  // schedule and queued reports, guarded by the engine lock
    InternetHandle internet_;
    bool proxyEnabled_ = false;
    WideString proxyHost_;
    std::uint16_t proxyPort_ = 0;
    WideString proxyUser_;
    WideString proxyPassword_;
    WideString lockName_;
    bool runsWorker_ = true;
    MutexHolder engineLock_;
    EventHolder wakeEvent_;
    WorkerClock* workerClock_ = &SystemWorkerClock();
    WorkerThread worker_{*this};
};

}  // namespace qor
