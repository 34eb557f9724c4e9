#include "protocol/Reports.h"

#include "protocol/ExchangeTrace.h"
#include "protocol/HttpExchange.h"
#include "protocol/ReportQuery.h"
#include "protocol/ServerAnswer.h"
#include "protocol/UrlEncode.h"
#include "runtime/errors/QorException.h"
#include "runtime/format/Formatter.h"
#include "runtime/streams/MemoryStream.h"
#include "runtime/sync/Clock.h"
#include "runtime/sync/MutexGuard.h"
#include "state/StateStore.h"

namespace qor {
namespace {

// The signed query of one report, with the "exp" pair when asked for.
ResultCode BuildQuery(ReportContext& context, WideString& signedQuery, const WideString& lic,
                      const WideString& components, std::int32_t usage, std::int32_t action,
                      const WideString& description, bool hasExpiry, std::int32_t expired) noexcept {
    const QueryIdentity identity = context.Identity();
    if (hasExpiry) {
        return BuildSignedQueryWithExpiry(identity, signedQuery, lic, components, usage, action, description, expired);
    }
    return BuildSignedQuery(identity, signedQuery, lic, components, usage, action, description);
}

ResultCode FormatLicenseType(WideString& lic, std::int32_t licenseType) noexcept {
    return FormatWide(lic, u"%d", static_cast<int>(licenseType));
}

// A recording that could not write the state file is told to the server
// while the engine lock is still held; the event's own result does not
// matter to the caller, who learns of the unwritten file.
ResultCode ReportSaveFailure(ReportContext& context, const WideChar* text) noexcept {
    WideString description;
    if (description.Assign(text) >= 0) SendEventReport(context, kSaveErrorAction, 0, description, false, 0);
    return rc::kStateNotWritten;
}

// The prologue of the three operations the host calls: refused once the
// owner stops taking reports, then `body` under the engine lock, with a
// QorException as its code.
template <typename Body>
ResultCode UnderEngineLock(ReportContext& context, Body&& body) noexcept {
    if (!context.AcceptsReports()) return rc::kNoEngine;
    MutexGuard lock;
    const ResultCode r = lock.Acquire(context.EngineLock());
    if (r < 0) return r;
    return CatchResult(body);
}

void ReadSchedule(const StateStore& store, bool uiAction, RecordingSchedule* after) noexcept {
    if (after == nullptr) return;
    after->due = uiAction ? store.NextUiConnection() : store.NextConnection();
    if (GetLocalTimeNow(&after->now) < 0) after->now = GetSystemTimeNow();
}

}  // namespace

ResultCode ExchangeAndApply(const ExchangeTarget& target, StateStore& store, ReportKind kind,
                            const WideString& signedText, SeekableStream* body) noexcept {
    ExchangeEnd end;
    ResultCode result = ExchangeReport(target, signedText, body, end);
    if (result >= 0) result = ApplyScheduleAnswer(store, end.answer, store.Clock());
    TraceExchange(kind, store, signedText, end.status, result, OutcomeName(end.outcome));
    return result;
}

ResultCode EnqueueRegularReport(ReportContext& context, std::int32_t licenseType, const WideString& components,
                                bool hasExpiry, std::int32_t expired, RecordingSchedule* after) noexcept {
    return UnderEngineLock(context, [&]() -> ResultCode {
        WideString encoded;
        ResultCode made = UrlEncodeText(encoded, components);
        if (made < 0) return made;
        const QueryIdentity identity = context.Identity();
        made = context.Store().RecordRegularMessage(licenseType, encoded.Text(), identity.appId.Text(),
                                                    identity.productVersion.Text(), hasExpiry ? 1 : 0,
                                                    hasExpiry ? static_cast<std::uint8_t>(expired & 0xFF) : 0);
        // A full queue refused the row before any write: nothing to tell the server.
        if (made == rc::kRowQueueFull) return made;
        if (made < 0) return ReportSaveFailure(context, kSaveErrorText);
        ReadSchedule(context.Store(), false, after);
        return 0;
    });
}

ResultCode SendEventReport(ReportContext& context, std::int32_t action, std::int32_t licenseType,
                           const WideString& description, bool hasExpiry, std::int32_t expired) noexcept {
    return UnderEngineLock(context, [&]() -> ResultCode {
        WideString lic;
        ResultCode made = FormatLicenseType(lic, licenseType);
        if (made < 0) return made;
        WideString desc;
        made = UrlEncodeText(desc, description);
        if (made < 0) return made;
        WideString signedQuery;
        made = BuildQuery(context, signedQuery, lic, WideString(), 0, action, desc, hasExpiry, expired);
        if (made < 0) return made;
        return ExchangeAndApply(context.Target(), context.Store(), ReportKind::Event, signedQuery, nullptr);
    });
}

ResultCode EnqueueUiAction(ReportContext& context, std::int32_t actionId, RecordingSchedule* after) noexcept {
    return UnderEngineLock(context, [&]() -> ResultCode {
        StateStore& store = context.Store();
        if (store.UiDelay() < 0) return rc::kUiReportingOff;
        const std::int64_t epoch = static_cast<std::int64_t>(GetSystemTimeNow() - kEpochOffset1970);
        const ResultCode made = store.RecordUiAction(epoch, static_cast<std::int16_t>(actionId & 0xFFFF));
        if (made == rc::kUiReportingOff) return made;
        if (made < 0) return ReportSaveFailure(context, kSaveErrorTextUi);
        ReadSchedule(store, true, after);
        return 0;
    });
}

bool CountsAsDelivered(ResultCode exchangeResult) noexcept {
    return exchangeResult >= 0 || exchangeResult == rc::kHttpStatus || exchangeResult == rc::kNoNextCall ||
           exchangeResult == rc::kAnswerReadFailed;
}

ResultCode SendRegularRow(ReportContext& context, const RegularMessageRow& row, std::int32_t elementCount) noexcept {
    return CatchResult([&]() -> ResultCode {
        WideString lic;
        ResultCode r = FormatLicenseType(lic, row.licenseType);
        if (r < 0) return r;
        WideString signedQuery;
        r = BuildQuery(context, signedQuery, lic, row.components, elementCount, 0, WideString(),
                       row.hasLicenseExpired != 0, row.licenseExpired);
        if (r < 0) return r;
        return ExchangeAndApply(context.Target(), context.Store(), ReportKind::Regular, signedQuery, nullptr);
    });
}

ResultCode SendUiActions(ReportContext& context) noexcept {
    return CatchResult([&]() -> ResultCode {
        const WideString empty;
        WideString signedQuery;
        ResultCode r = BuildSignedQuery(context.Identity(), signedQuery, empty, empty, 0, 0, empty);
        if (r < 0) return r;
        MemoryStream body;
        r = context.Store().SerializeUiActions(body);
        if (r < 0) return r;
        r = body.SetPosition(0, static_cast<std::uint32_t>(SeekOrigin::Begin));
        if (r < 0) return r;
        return ExchangeAndApply(context.Target(), context.Store(), ReportKind::Ui, signedQuery, &body);
    });
}

}  // namespace qor
