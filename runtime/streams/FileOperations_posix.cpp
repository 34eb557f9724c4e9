// File operations on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/paths/PathBytes_posix.h"
#include "runtime/paths/Paths.h"
#include "runtime/streams/FileOperations.h"
#include "runtime/streams/FileStream.h"

namespace qor {
namespace {

constexpr std::uint64_t kUnixEpochIn1601Units = 116444736000000000ull;

std::uint64_t ToFileTime(const struct timespec& t) {
    if (t.tv_sec < 0) return 0;
    return kUnixEpochIn1601Units + static_cast<std::uint64_t>(t.tv_sec) * 10000000ull +
           static_cast<std::uint64_t>(t.tv_nsec) / 100;
}

std::uint32_t AttributesOf(const struct stat& info) {
    std::uint32_t attributes = 0;
    if (S_ISDIR(info.st_mode)) attributes |= kAttributeDirectory;
    if ((info.st_mode & S_IWUSR) == 0) attributes |= kAttributeReadOnly;
    return attributes | kAttributeNormal;
}

ResultCode StatPath(const WideChar* path, struct stat& info, ByteString* bytesOut = nullptr) {
    ByteString bytes;
    ResultCode r = SystemPathBytes(path, bytes);
    if (r < 0) return r;
    if (stat(bytes.Text(), &info) != 0) return ResultFromPathErrno(errno, bytes.Text());
    if (bytesOut != nullptr) *bytesOut = static_cast<ByteString&&>(bytes);
    return 0;
}

}  // namespace

ResultCode QueryFileAttributes(const WideChar* path, std::uint64_t* attributes) noexcept {
    struct stat info;
    ResultCode r = StatPath(path, info);
    if (r < 0) return r;
    *attributes = AttributesOf(info);
    return 0;
}

ResultCode SetFileAttributesAt(const WideChar* path, std::uint32_t attributes) noexcept {
    struct stat info;
    ByteString bytes;
    ResultCode r = StatPath(path, info, &bytes);
    if (r < 0) return r;
    // Only the read-only bit has a POSIX meaning: it takes the write bits away.
    mode_t mode = info.st_mode & 07777;
    if (attributes & kAttributeReadOnly) {
        mode &= ~static_cast<mode_t>(0222);
    } else {
        mode |= S_IWUSR;
    }
    if (mode != (info.st_mode & 07777) && chmod(bytes.Text(), mode) != 0) return ResultFromErrno(errno);
    return 0;
}

ResultCode ExpectFile(const WideChar* path) noexcept {
    struct stat info;
    ResultCode r = StatPath(path, info);
    if (r < 0 || S_ISDIR(info.st_mode)) return rc::kFileNotFound;
    return 0;
}

ResultCode ExpectDirectory(const WideChar* path) noexcept {
    struct stat info;
    ResultCode r = StatPath(path, info);
    if (r < 0 || !S_ISDIR(info.st_mode)) return rc::kPathNotFound;
    return 0;
}

ResultCode CreateDirectoryAt(const WideChar* path) noexcept {
    ByteString bytes;
    ResultCode r = SystemPathBytes(path, bytes);
    if (r < 0) return r;
    if (mkdir(bytes.Text(), 0777) != 0) return ResultFromPathErrno(errno, bytes.Text());
    return 0;
}

ResultCode QueryFileTimes(const WideChar* path, FileTimes& times) noexcept {
    ByteString bytes;
    ResultCode r = SystemPathBytes(path, bytes);
    if (r < 0) return r;
    struct statx info;
    if (statx(AT_FDCWD, bytes.Text(), 0, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
        return ResultFromPathErrno(errno, bytes.Text());
    }
    auto toTimespec = [](const struct statx_timestamp& t) {
        struct timespec s;
        s.tv_sec = t.tv_sec;
        s.tv_nsec = t.tv_nsec;
        return s;
    };
    // File systems without a birth time report the last change instead.
    times.creation = ToFileTime(toTimespec((info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_ctime));
    times.lastAccess = ToFileTime(toTimespec(info.stx_atime));
    times.lastWrite = ToFileTime(toTimespec(info.stx_mtime));
    return 0;
}

namespace {

void StampFromStat(const struct stat& info, FileStamp& stamp) noexcept {
    stamp.device = static_cast<std::uint64_t>(info.st_dev);
    stamp.fileId = static_cast<std::uint64_t>(info.st_ino);
    stamp.size = static_cast<std::uint64_t>(info.st_size);
    stamp.lastWrite = ToFileTime(info.st_mtim);
    stamp.change = ToFileTime(info.st_ctim);
}

// The access time stays; false for a time before 1970.
bool WriteTimeOnly(std::uint64_t lastWrite, struct timespec (&times)[2]) noexcept {
    if (lastWrite < kUnixEpochIn1601Units) return false;
    const std::uint64_t units = lastWrite - kUnixEpochIn1601Units;
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(units / 10000000ull);
    times[1].tv_nsec = static_cast<long>((units % 10000000ull) * 100);
    return true;
}

}  // namespace

ResultCode QueryFileStamp(const WideChar* path, FileStamp& stamp) noexcept {
    ByteString bytes;
    ResultCode r = SystemPathBytes(path, bytes);
    if (r < 0) return r;
    struct stat info;
    if (stat(bytes.Text(), &info) != 0) return ResultFromPathErrno(errno, bytes.Text());
    StampFromStat(info, stamp);
    return 0;
}

ResultCode SetFileWriteTime(const WideChar* path, std::uint64_t lastWrite) noexcept {
    ByteString bytes;
    ResultCode r = SystemPathBytes(path, bytes);
    if (r < 0) return r;
    struct timespec times[2];
    if (!WriteTimeOnly(lastWrite, times)) return rc::kInvalidParameter;
    if (utimensat(AT_FDCWD, bytes.Text(), times, 0) != 0) return ResultFromPathErrno(errno, bytes.Text());
    return 0;
}

ResultCode QueryOpenFileStamp(const FileStream& file, FileStamp& stamp) noexcept {
    if (!file.IsOpen()) return rc::kInvalidHandle;
    struct stat info;
    if (fstat(static_cast<int>(file.NativeHandle()), &info) != 0) return ResultFromErrno(errno);
    StampFromStat(info, stamp);
    return 0;
}

ResultCode SetOpenFileWriteTime(const FileStream& file, std::uint64_t lastWrite) noexcept {
    if (!file.IsOpen()) return rc::kInvalidHandle;
    struct timespec times[2];
    if (!WriteTimeOnly(lastWrite, times)) return rc::kInvalidParameter;
    if (futimens(static_cast<int>(file.NativeHandle()), times) != 0) return ResultFromErrno(errno);
    return 0;
}

ResultCode DeleteFileAt(const WideChar* path, bool /*clearAttributes*/) noexcept {
    // Removing a name needs no right on the file itself, so a read-only file
    // needs no attribute change first.
    ByteString bytes;
    ResultCode r = SystemPathBytes(path, bytes);
    if (r < 0) return r;
    struct stat info;
    if (lstat(bytes.Text(), &info) != 0) return ResultFromPathErrno(errno, bytes.Text());
    const int result = S_ISDIR(info.st_mode) ? rmdir(bytes.Text()) : unlink(bytes.Text());
    if (result != 0) return ResultFromErrno(errno);
    return 0;
}

ResultCode FindFirstEntry(const WideChar* pattern, FindEntry& entry, FindHandle& handle) noexcept {
    if (pattern == nullptr) return rc::kInvalidParameter;
    CloseFind(handle);
    FindPattern parts;
    ResultCode r = SplitFindPattern(pattern, false, parts);
    if (r < 0) return r;
    ByteString directoryBytes;
    r = SystemPathBytes(parts.directory.Text(), directoryBytes);
    if (r < 0) return r;
    DIR* listing = opendir(directoryBytes.Text());
    if (listing == nullptr) return ResultFromNtStatus(0xC000003Au);  // missing directory or not one

    WideString name;
    while (const dirent* item = readdir(listing)) {
        r = PathFromBytes(item->d_name, std::strlen(item->d_name), name);
        if (r < 0 || name.Length() >= kFindNameUnits) continue;  // names the entry cannot hold
        if (!MatchesWildcard(parts.filePart, parts.fileLength, name.Text(), name.Length())) continue;
        struct stat info;
        if (fstatat(dirfd(listing), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        entry = FindEntry();
        entry.attributes = AttributesOf(info);
        entry.creation = ToFileTime(info.st_ctim);
        entry.lastAccess = ToFileTime(info.st_atim);
        entry.lastWrite = ToFileTime(info.st_mtim);
        entry.size = S_ISDIR(info.st_mode) ? 0 : static_cast<std::uint64_t>(info.st_size);
        std::memcpy(entry.longName, name.Text(), (name.Length() + 1) * sizeof(WideChar));
        handle.native_.Reset(reinterpret_cast<std::intptr_t>(listing));
        return 0;
    }
    closedir(listing);
    return rc::kFileNotFound;
}

ResultCode FindHandle::ListingTraits::Free(std::intptr_t listing) noexcept {
    closedir(reinterpret_cast<DIR*>(listing));
    return 0;
}

}  // namespace qor
