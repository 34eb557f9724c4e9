// The engine's worker thread: a thread object whose run operation is the
// worker of the engine that owns it. Its operations are defined with the
// worker (Worker.cpp), so the engine calls the worker only through it.
#pragma once

#include "runtime/sync/SyncThread.h"

namespace qor {

class ReportEngine;

class WorkerThread final : public SyncThread {
public:
    explicit WorkerThread(ReportEngine& engine) noexcept : engine_(engine) {}

    // StopWorker, when the thread was started and has not finished: the
    // engine's teardown, which nothing may pass while the worker runs.
    void StopIfRunning() noexcept;

protected:
    ResultCode Run() override;

private:
    ReportEngine& engine_;
};

}  // namespace qor
