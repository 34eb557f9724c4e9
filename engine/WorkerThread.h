// The engine's worker thread: a thread object whose run operation is the
// worker of the engine that owns it.
#pragma once

#include "runtime/sync/SyncThread.h"

namespace qor {

class ReportEngine;

class WorkerThread final : public SyncThread {
public:
    explicit WorkerThread(ReportEngine& engine) noexcept : engine_(engine) {}

protected:
    ResultCode Run() override;

private:
    ReportEngine& engine_;
};

}  // namespace qor
