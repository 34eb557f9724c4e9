#include "api/ExportLock.h"

#include <mutex>

namespace qor {
namespace {
std::recursive_mutex g_exportLock;
bool g_created = false;
}  // namespace

ResultCode CreateExportLock() noexcept {
    g_created = true;
    return 0;
}

void CloseExportLock() noexcept { g_created = false; }

ExportLockGuard::ExportLockGuard() noexcept {
    if (!g_created) {
        result_ = rc::kNotPrepared;
        return;
    }
    g_exportLock.lock();
    held_ = true;
}

ExportLockGuard::~ExportLockGuard() {
    if (held_) g_exportLock.unlock();
}

}  // namespace qor
