#include "engine/ReportEngine.h"

#include "QorBuildSettings.h"
#include "engine/OsVersion.h"
#include "protocol/QuerySignature.h"
#include "protocol/UrlEncode.h"
#include "runtime/errors/AssertFailed.h"
#include "runtime/format/Formatter.h"
#include "runtime/strings/Compare.h"
#include "runtime/strings/WipeText.h"
#include "runtime/trace/Trace.h"

namespace qor {

const WideChar* SelectServerHost(const WideChar* appId, std::size_t count) noexcept {
    if (appId == nullptr) return settings::kDefaultServerHost;
    for (const settings::ServerHostEntry& entry : settings::kServerHosts) {
        if (CompareOrdinal(appId, count, entry.appId, kToTerminator) == 0) return entry.host;
    }
    return settings::kDefaultServerHost;
}

EngineConfiguration::~EngineConfiguration() { WipeText(proxyPassword); }

namespace {

constexpr std::uint32_t kTeardownLockMilliseconds = 200;

}  // namespace

ReportEngine::ReportEngine() noexcept = default;

ReportEngine::~ReportEngine() {
    // Nothing below may run while the worker still uses the engine.
    worker_.StopIfRunning();
    bool locked = false;
    if (engineLock_.HasHandle()) {
        // Nothing below touches what the lock guards for other processes
        // (the state file), and no thread of this process runs in the engine
        // now; so another process's exchange, which may hold the lock up to
        // its total limit, delays the teardown only briefly.
        const ResultCode r = engineLock_.Wait(kTeardownLockMilliseconds);
        // Only a programming error can make the wait fail otherwise; an
        // abandoned lock is owned now.
        QOR_CHECK(r >= 0 || r == rc::kWaitTimeout);
        locked = r >= 0;
    }
    internet_.Close();
    SetState(EngineState::NotReady);
    if (locked) engineLock_.Release();
    engineLock_.Close();
    wakeEvent_.Close();
    WipeText(proxyPassword_);
    // The texts and the finished worker thread are freed by their own
    // destructors.
}

ResultCode ReportEngine::Configure(const EngineConfiguration& configuration) noexcept {
    // Without a valid signing text no report could be verified by the server.
    if (!SigningTextIsValid()) return rc::kInvalidParameter;
    ResultCode r = statePath_.Assign(configuration.statePath);
    if (r < 0) return r;
    r = UrlEncodeText(appId_, configuration.appId);
    if (r < 0) return r;
    r = UrlEncodeText(productVersion_, configuration.productVersion);
    if (r < 0) return r;
    r = UrlEncodeText(marketingId_, configuration.marketingId);
    if (r < 0) return r;
    if (configuration.useProxy) {
        proxyEnabled_ = true;
        r = proxyHost_.Assign(configuration.proxyHost);
        if (r < 0) return r;
        r = proxyUser_.Assign(configuration.proxyUser);
        // Wiped first: growing the old storage would free it unwiped.
        WipeText(proxyPassword_);
        if (r < 0) return r;
        r = proxyPassword_.Assign(configuration.proxyPassword);
        if (r < 0) return r;
        proxyPort_ = static_cast<std::uint16_t>(configuration.proxyPort & 0xFFFFu);
    }
    return 0;
}

void ReportEngine::FormatOsText() noexcept {
    OsVersion version;
    WideString text;
    if (QueryOsVersion(version) < 0 || FormatOsVersion(version, text) < 0) return;
    WideString encoded;
    if (UrlEncodeText(encoded, text) < 0) return;
    osText_ = std::move(encoded);
}

ResultCode ReportEngine::BuildProxyText(WideString& out) const noexcept {
    return FormatWide(out, u"%s:%d", proxyHost_.Text(), static_cast<int>(proxyPort_));
}

ResultCode ReportEngine::OpenInternetHandle() noexcept {
    if (!proxyEnabled_) return internet_.Open(nullptr);
    WideString proxyText;
    ResultCode r = BuildProxyText(proxyText);
    if (r < 0) return r;
    return internet_.Open(proxyText.Text());
}

ResultCode ReportEngine::ChooseServerHost(const WideString& appId) noexcept {
    return serverHost_.Assign(SelectServerHost(appId.Text(), appId.Length()));
}

ResultCode ReportEngine::SetMachineIdParts(const WideString& firstPart, const WideString& secondPart) noexcept {
    WideString joined;
    ResultCode r = joined.Assign(firstPart);
    if (r < 0) return r;
    r = joined.AppendUnit(u'-');
    if (r < 0) return r;
    r = joined.Append(secondPart);
    WideString first;
    WideString second;
    if (r < 0) return r;
    r = first.Assign(firstPart);
    if (r < 0) return r;
    r = second.Assign(secondPart);
    if (r < 0) return r;
    machineIdFirst_ = std::move(first);
    machineIdSecond_ = std::move(second);
    machineId_ = std::move(joined);
    return 0;
}

ExchangeTarget ReportEngine::Target() noexcept {
    ExchangeTarget target;
    target.internet = &internet_;
    target.serverHost = serverHost_.Text();
    target.serverPort = serverPort_;
    target.proxyUser = proxyUser_.Text();
    target.proxyPassword = proxyPassword_.Text();
    target.limits = exchangeLimits_;
    return target;
}

ResultCode ReportEngine::SetServerForTests(const WideChar* host, std::uint16_t port) noexcept {
    ResultCode r = serverHost_.Assign(host);
    if (r < 0) return r;
    serverPort_ = port;
    return 0;
}

}  // namespace qor
