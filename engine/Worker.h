// The worker: sends the queued regular-message rows when NEXT_CONNECTION is
// due and the queued UI actions when NEXT_UI_CONNECTION is due, then sleeps
// on the wake event until the nearer due time, at most one day.
//
// The schedule's rules (the due test, the wait, the delays) are
// state/Schedule.h's; the worker reads its clock and moves the due times on.
#pragma once

#include <cstdint>

#include "protocol/RegularBatch.h"
#include "runtime/errors/ResultCode.h"
#include "state/Schedule.h"
#include "state/StateMaps.h"

namespace qor {

class ReportEngine;

enum class CycleEnd { Continue, EndWorker };

// One cycle with the given now: reload the state file when another process
// changed it, send what is due, move the due times on, and give the wait
// until the next cycle. EndWorker when the engine lock, the state file or an
// exception ended the cycle.
CycleEnd RunWorkerCycle(ReportEngine& engine, std::uint64_t now, std::uint32_t& waitMilliseconds) noexcept;

// Creates the wake event, marks the engine WorkerRunning and starts its
// worker thread. On failure the engine stays Ready without a worker.
ResultCode StartWorker(ReportEngine& engine) noexcept;

// The worker thread's run operation: cycles until stopped. 0 on every
// orderly end; rc::kNoEngine when the engine was not ready.
ResultCode RunWorker(ReportEngine& engine) noexcept;

// Marks the engine NotReady, wakes the worker, ends an exchange in flight
// and waits until the worker thread has finished, so that the engine can be
// torn down. Does nothing more when no worker was started.
void StopWorker(ReportEngine& engine) noexcept;

}  // namespace qor
