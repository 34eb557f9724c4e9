// The worker: sends the queued regular-message rows when NEXT_CONNECTION is
// due and the queued UI actions when NEXT_UI_CONNECTION is due, then sleeps
// on the wake event until the nearer due time, at most one day.
//
// Times are 100-nanosecond units of local time since 1601; a time is due
// when it is strictly earlier than now; all ones (never) is never due.
#pragma once

#include <cstdint>

#include "runtime/errors/ResultCode.h"

namespace qor {

class ReportEngine;

constexpr std::uint32_t kLongestWorkerWait = 86400000u;  // one day in milliseconds

bool IsDue(std::uint64_t time, std::uint64_t now) noexcept;

// How long the worker sleeps after the cycle of `now`: until the nearer of
// the two due times that lie after now, at most one day.
std::uint32_t WorkerWaitMilliseconds(std::uint64_t now, std::uint64_t nextConnection,
                                     std::uint64_t nextUiConnection) noexcept;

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
