// The process-wide lock that serialises every exported call.
#pragma once

#include "runtime/errors/ResultCode.h"

namespace qor {

// Created at library load, closed at unload.
ResultCode CreateExportLock() noexcept;
void CloseExportLock() noexcept;

// Holds the export lock for one exported call; an abandoned lock counts as
// acquired.
class ExportLockGuard {
public:
    ExportLockGuard() noexcept;
    ~ExportLockGuard();
    ExportLockGuard(const ExportLockGuard&) = delete;
    ExportLockGuard& operator=(const ExportLockGuard&) = delete;

    bool Held() const noexcept { return held_; }
    // 0 when held; otherwise why the lock could not be taken.
    ResultCode Result() const noexcept { return result_; }

private:
    bool held_ = false;
    ResultCode result_ = 0;
};

}  // namespace qor
