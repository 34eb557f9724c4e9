// Security descriptions as POSIX permission bits.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>

#include "runtime/paths/PathBytes_posix.h"
#include "runtime/security/SecurityDescription.h"
#include "runtime/security/TokenSid.h"
#include "runtime/strings/ProcessHeap.h"

namespace qor {
namespace {

// S-1-22-1-<uid> and S-1-22-2-<gid>: the usual SIDs of POSIX accounts.
void PosixAccountSid(std::uint32_t kind, std::uint32_t id, SidEntry& out) {
    for (auto& b : out.bytes) b = 0;
    out.bytes[0] = 1;
    out.bytes[1] = 2;
    out.bytes[7] = 22;
    for (int b = 0; b < 4; ++b) {
        out.bytes[8 + b] = static_cast<std::uint8_t>(kind >> (8 * b));
        out.bytes[12 + b] = static_cast<std::uint8_t>(id >> (8 * b));
    }
}

ResultCode SetMode(int fd, bool viaProc, mode_t mode) {
    if (viaProc) {
        char link[40];
        std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
        if (chmod(link, mode) == 0) return 0;
    } else if (fchmod(fd, mode) == 0) {
        return 0;
    }
    return -errno;
}

}  // namespace

ResultCode QueryTokenSid(bool primaryGroup, SidEntry& out) noexcept {
    if (primaryGroup) {
        PosixAccountSid(2, static_cast<std::uint32_t>(getegid()), out);
        out.type = kSidTypeTokenGroup;
    } else {
        PosixAccountSid(1, static_cast<std::uint32_t>(geteuid()), out);
        out.type = kSidTypeTokenUser;
    }
    return 0;
}

ResultCode BuildSecurityDescriptor(SecurityDescription& description) noexcept {
    if (description.IsBuilt()) return 0;
    auto* block = static_cast<PermissionBlock*>(ProcessHeapAllocate(sizeof(PermissionBlock)));
    if (block == nullptr) return rc::kOutOfMemory;
    block->size = sizeof(PermissionBlock);
    block->mode = description.FilePermissionBits();
    description.ReplaceBlock(block, sizeof(PermissionBlock), nullptr, block);
    return 0;
}

ResultCode ApplyToNamedObject(SecurityDescription& description, const NamedObject& object) noexcept {
    if (object.kind != NamedObjectKind::File) return rc::kNotSupported;
    if (object.path == nullptr) return rc::kInvalidParameter;
    ResultCode r = BuildSecurityDescriptor(description);
    if (r < 0) return r;
    const auto* block = static_cast<const PermissionBlock*>(description.Descriptor());
    if (block->mode < 0) return 0;  // no access list: nothing to write

    ByteString bytes;
    r = SystemPathBytes(object.path, bytes);
    if (r < 0) return r;
    // The object is opened without following a final symbolic link: a link
    // planted where the file should be must not lead the repair to another
    // file of this user. O_PATH needs no right on the file itself.
    const int fd = open(bytes.Text(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return ResultFromErrno(errno == ELOOP ? EACCES : errno);
    struct stat info;
    if (fstat(fd, &info) != 0) {
        const int error = errno;
        close(fd);
        return ResultFromErrno(error);
    }
    if (S_ISLNK(info.st_mode)) {  // O_PATH with O_NOFOLLOW opens the link itself
        close(fd);
        return rc::kAccessDenied;
    }
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        close(fd);
        return rc::kNotSupported;
    }
    if (info.st_uid != geteuid() && geteuid() != 0) {
        close(fd);
        return rc::kAccessDenied;
    }
    mode_t mode = static_cast<mode_t>(block->mode);
    if (S_ISDIR(info.st_mode)) mode |= (mode & 0444) >> 2;  // a readable directory must be searchable
    int error = -SetMode(fd, true, mode);
    if (error == ENOENT || error == EBADF) {
        // No /proc: fall back to a descriptor that fchmod accepts.
        const int plain = open(bytes.Text(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        error = plain < 0 ? errno : -SetMode(plain, false, mode);
        if (plain >= 0) close(plain);
    }
    if (error == 0) {
        struct stat after;
        const bool kept = fstat(fd, &after) == 0 && (after.st_mode & 0777) == mode;
        close(fd);
        return kept ? 0 : rc::kNoAccessList;  // the file system ignored the bits
    }
    close(fd);
    // The owner is refused only where the file system keeps no permissions.
    if (error == EPERM || error == ENOTSUP || error == EOPNOTSUPP) return rc::kNoAccessList;
    return ResultFromErrno(error);
}

}  // namespace qor
