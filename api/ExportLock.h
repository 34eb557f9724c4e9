// The process-wide lock that serialises every exported call.
#pragma once

#include "runtime/errors/ResultCode.h"
#include "runtime/sync/MutexGuard.h"

namespace qor {

// Created at library load, closed at unload.
ResultCode CreateExportLock() noexcept;
void CloseExportLock() noexcept;

// Holds the export lock for one exported call; an abandoned lock counts as
// acquired.
class ExportLockGuard {
public:
    ExportLockGuard() noexcept;

    bool Held() const noexcept { return guard_.Held(); }
    // 0 when held; otherwise why the lock could not be taken.
    ResultCode Result() const noexcept { return result_; }

private:
    MutexGuard guard_;
    ResultCode result_ = 0;
};

}  // namespace qor
