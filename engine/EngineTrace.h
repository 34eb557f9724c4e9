// The trace lines that describe the engine as a whole.
#pragma once

#include "engine/ReportEngine.h"
#include "runtime/errors/ResultCode.h"

namespace qor {

// "init result=... state=... server=... proxy=... worker=... machine_id=...",
// written when the sequence has run and before the worker starts. The proxy
// user is written only as "set" or "empty", the password never. Does
// nothing while the trace is off.
void TraceInitialisation(const ReportEngine& engine, ResultCode result, bool workerStarts) noexcept;

// "init state file kept ...": the load stopped part-way, so initialisation
// leaves the file as it is instead of writing back what it read before the
// fault.
void TraceStateFileKept(const StateStore& store, ResultCode loadResult) noexcept;

// "init worker start failed result=...", after an "init" line that said the
// worker starts, so the trace never shows a success the host did not get.
void TraceWorkerStartFailed(ResultCode result) noexcept;

}  // namespace qor
