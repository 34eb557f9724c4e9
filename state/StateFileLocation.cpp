#include "state/StateFileLocation.h"

#include "runtime/paths/Paths.h"
#include "runtime/streams/LongPath.h"
#include "runtime/sync/MutexHolder.h"

namespace qor {

ResultCode BuildStateFileSecurity(SecurityDescription& description) noexcept {
    const std::int32_t accounts[] = {kSidTypeLocalSystem, kSidTypeAdministrators, kSidTypeUsers};
    for (std::int32_t account : accounts) {
        ResultCode r = AddWellKnownAce(description, account, kAllFileRights, kInheritToFilesAndDirectories);
        if (r < 0) return r;
    }
    return BuildSecurityDescriptor(description);
}

void ReplaceLockNameCharacters(WideString& name) noexcept {
    if (name.Length() == 0) return;
    WideChar* p = name.Data();
    for (std::size_t i = 0; i < name.Length(); ++i) {
        if (p[i] == u'\\' || p[i] == u':' || p[i] == u'.' || p[i] == u' ') p[i] = u'_';
    }
}

ResultCode DeriveLockName(const WideChar* statePath, WideString& lockName) noexcept {
    // An empty path names no file; its lock name stays empty, and the state
    // file's open reports the fault.
    if (statePath == nullptr || statePath[0] == 0) {
        lockName.Release();
        return 0;
    }
    WideString longPath;
    ResultCode r = ToLongPath(statePath, longPath);
    if (r < 0) return r;
    WideString full;
    r = GetFullPath(longPath.Text(), full);
    if (r < 0) return r;
    ReplaceLockNameCharacters(full);
    lockName = static_cast<WideString&&>(full);
    return 0;
}

ResultCode LockObjectName(const WideString& lockName, WideString& objectName) noexcept {
    return NamedMutexObjectName(lockName.Text(), lockName.Length(), objectName);
}

}  // namespace qor
