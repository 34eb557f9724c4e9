// One due time's sending of the queued regular rows: which rows belong to
// the batch, sending them one request each under the engine lock, and the
// bookkeeping after each (remove the row, save the file).
#pragma once

#include <cstdint>

#include "protocol/ReportContext.h"
#include "runtime/errors/ResultCode.h"
#include "state/StateMaps.h"

namespace qor {

class MutexGuard;

// The engine lock, waited for in short slices so that a stop ends the wait
// (another process's exchange may hold the lock for up to its total limit):
// 0 when held; rc::kWaitTimeout once `context` stops accepting reports;
// another failure of the lock as it is.
ResultCode AcquireEngineLockWhileAccepting(ReportContext& context, MutexGuard& lock) noexcept;

// The rows that one due time sends: those queued when it began, each at
// most once, in key order. A row recorded while the batch runs (also one
// that was sent already and is recorded again) waits for the next due time,
// so the schedule of the server's answers holds however fast the hosts record.
struct RegularBatch {
    bool started = false;
    bool sentAny = false;
    RegularMessageRow last;  // the last row queued when the batch began
    RegularMessageRow sent;  // the row sent last
};

enum class RowSend { Sent, BatchEnd, EndWorker };

// Sends the batch's next row under the engine lock, from the file check to
// the save. BatchEnd when no row is left, the owner stops, or the server
// was unreachable (the row stays queued); EndWorker when the engine lock or
// the state file failed.
RowSend SendNextRegularRow(ReportContext& context, RegularBatch& batch);

// Sends the whole batch of one due time, first row first, while the server
// takes them; other writers interleave only between rows. BatchEnd when it
// is over, EndWorker as for one row.
RowSend SendRegularBatch(ReportContext& context);

}  // namespace qor
