#include "protocol/RegularBatch.h"

#include <utility>

#include "protocol/Reports.h"
#include "runtime/sync/MutexGuard.h"
#include "state/StateStore.h"

namespace qor {
namespace {

constexpr std::uint32_t kLockSliceMilliseconds = 50;

}  // namespace

ResultCode AcquireEngineLockWhileAccepting(ReportContext& context, MutexGuard& lock) noexcept {
    for (;;) {
        const ResultCode r = lock.AcquireWithin(context.EngineLock(), kLockSliceMilliseconds);
        if (r != rc::kWaitTimeout) return r;
        if (!context.AcceptsReports()) return r;
    }
}

RowSend SendNextRegularRow(ReportContext& context, RegularBatch& batch) {
    if (!context.AcceptsReports()) return RowSend::BatchEnd;
    StateStore& store = context.Store();
    MutexGuard lock;
    if (AcquireEngineLockWhileAccepting(context, lock) < 0) return RowSend::EndWorker;
    if (store.ReloadIfChanged() < 0) return RowSend::EndWorker;
    if (!batch.started) {
        batch.started = true;
        if (store.PeekLastRegularMessage(batch.last) < 0) return RowSend::BatchEnd;
    }
    RegularMessageRow row;
    std::int32_t count = 0;
    if (store.PeekRegularMessageAfter(batch.sentAny ? &batch.sent : nullptr, batch.last, row, count) < 0)
        return RowSend::BatchEnd;
    // An unreachable server (or a text that cannot be built) keeps the row
    // for the next due time.
    if (!CountsAsDelivered(SendRegularRow(context, row, count))) return RowSend::BatchEnd;
    if (store.RemoveRegularMessage(row) < 0 || store.SaveStateFile() < 0) return RowSend::EndWorker;
    batch.sent = std::move(row);
    batch.sentAny = true;
    return RowSend::Sent;
}

RowSend SendRegularBatch(ReportContext& context) {
    RegularBatch batch;
    for (;;) {
        const RowSend sent = SendNextRegularRow(context, batch);
        if (sent != RowSend::Sent) return sent;
    }
}

}  // namespace qor
