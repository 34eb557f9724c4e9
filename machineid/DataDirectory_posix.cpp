#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "machineid/DataDirectory.h"
#include "runtime/paths/PathBytes_posix.h"
#include "runtime/security/SecurityDescription.h"

namespace qor {
namespace {

constexpr mode_t kSharedDirectoryMode = 0755;
constexpr std::uint32_t kReadData = 0x1;
constexpr std::uint32_t kReadWriteData = 0x3;

}  // namespace

// The shared folder join writes Windows separators; a backslash is an
// ordinary character in a POSIX name, so the directory is joined with "/".
ResultCode DataDirectoryBelow(const WideString& commonFolder, WideString& directory) noexcept {
    WideString joined;
    ResultCode r = joined.Assign(commonFolder);
    if (r < 0) return r;
    if (!joined.IsEmpty() && joined[joined.Length() - 1] != u'/') {
        r = joined.AppendUnit(u'/');
        if (r < 0) return r;
    }
    r = joined.Append(u"Common Files/");
    if (r < 0) return r;
    directory = static_cast<WideString&&>(joined);
    return r;
}

ResultCode CreateSharedDataDirectory(const WideString& directory) noexcept {
    ByteString bytes;
    ResultCode r = SystemPathBytes(directory.Text(), bytes);
    if (r < 0) return r;
    if (mkdir(bytes.Text(), kSharedDirectoryMode) != 0) return ResultFromPathErrno(errno, bytes.Text());
    // The umask may have taken bits away; the directory just made (never a
    // link put in its place) gets them back.
    const int fd = open(bytes.Text(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return ResultFromErrno(errno);
    const int error = fchmod(fd, kSharedDirectoryMode) == 0 ? 0 : errno;
    close(fd);
    return error == 0 ? 0 : ResultFromErrno(error);
}

ResultCode SharedDataFileSecurity(SecurityDescription& description, const SecurityDescription*& use) noexcept {
    use = nullptr;
    ResultCode r = description.AddEntry(AceKind::Allow, kSidTypeTokenUser, kReadWriteData, 0);
    if (r < 0) return r;
    r = description.AddEntry(AceKind::Allow, kSidTypeEveryone, kReadData, 0);
    if (r < 0) return r;
    r = BuildSecurityDescriptor(description);
    if (r < 0) return r;
    use = &description;
    return 0;
}

}  // namespace qor
