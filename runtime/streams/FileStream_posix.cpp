// FileStream on POSIX file descriptors.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/errors/AssertFailed.h"
#include "runtime/paths/PathBytes_posix.h"
#include "runtime/security/SecurityDescription.h"
#include "runtime/streams/FileStream.h"

namespace qor {
namespace {

int Fd(std::intptr_t handle) { return static_cast<int>(handle); }

std::size_t PageSize() {
    static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

// Permission bits for a file this call creates: those of the security
// object's access list, or -1 for the defaults (0666 less the umask).
int CreationMode(const SecurityDescription* security, ResultCode* result) {
    *result = 0;
    if (security == nullptr) return -1;
    auto& description = const_cast<SecurityDescription&>(*security);
    *result = BuildSecurityDescriptor(description);
    if (*result < 0) return -1;
    const auto* block = static_cast<const PermissionBlock*>(description.Descriptor());
    return block != nullptr ? block->mode : -1;
}

}  // namespace

void MappedView::Unmap() noexcept {
    if (base_ != nullptr) munmap(base_, size_);
    base_ = nullptr;
    size_ = delta_ = length_ = 0;
}

ResultCode MappedView::Flush() noexcept {
    if (base_ == nullptr) return 0;
    if (msync(base_, size_, MS_SYNC) != 0) return ResultFromErrno(errno);
    return 0;
}

ResultCode OpenFileStream(const SecurityDescription* security, FileStream& stream, const WideChar* path,
                          std::uint32_t disposition, std::uint32_t access, std::uint32_t share,
                          std::uint32_t options) noexcept {
    QOR_CHECK(!stream.IsOpen());
    if (path == nullptr || disposition > kOpenForAppend || (access & ~3u) != 0 || access == 0) {
        return rc::kInvalidParameter;
    }
    ResultCode r = 0;
    const int mode = CreationMode(security, &r);
    if (r < 0) return r;
    ByteString bytes;
    r = SystemPathBytes(path, bytes);
    if (r < 0) return r;

    int flags = O_CLOEXEC;
    flags |= access == 3 ? O_RDWR : (access & kAccessWrite) ? O_WRONLY : O_RDONLY;
    if (options & kOptionWriteThrough) flags |= O_DSYNC;
    if (disposition == kOpenForAppend) flags |= O_APPEND;
    const bool truncate = disposition == kCreateAlways || disposition == kTruncateExisting;
    const bool mayCreate = disposition == kCreateNew || disposition == kCreateAlways || disposition == kOpenAlways ||
                           disposition == kOpenForAppend;

    int fd = -1;
    bool created = false;
    // An existing file is opened first; only a file this call creates, with
    // O_EXCL, gets the access list's bits. Repeats while another process
    // creates or removes the file between the two attempts.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        if (disposition != kCreateNew) {
            fd = open(bytes.Text(), flags | (truncate ? O_TRUNC : 0));
            if (fd >= 0 || errno != ENOENT || !mayCreate) break;
        }
        fd = open(bytes.Text(), flags | O_CREAT | O_EXCL, mode >= 0 ? static_cast<mode_t>(mode) : 0666);
        if (fd >= 0) {
            created = true;
            break;
        }
        if (errno != EEXIST || disposition == kCreateNew) break;
    }
    if (fd < 0) return ResultFromPathErrno(errno, bytes.Text());

    // A directory opens for reading on POSIX systems; it is no usable file.
    struct stat info;
    int statError = fstat(fd, &info) != 0 ? errno : 0;
    if (statError == 0 && S_ISDIR(info.st_mode)) statError = EISDIR;
    if (statError != 0) {
        close(fd);
        return ResultFromErrno(statError);
    }
    if (created && mode >= 0 && fchmod(fd, static_cast<mode_t>(mode)) != 0) {
        // A file system that keeps no permission bits refuses; the file is
        // usable all the same.
        if (errno != EPERM && errno != ENOTSUP) {
            const int error = errno;
            close(fd);
            unlink(bytes.Text());
            return ResultFromErrno(error);
        }
    }
    if (options & kOptionDeleteOnClose) unlink(bytes.Text());
    if (options & kOptionRandomAccess) posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);

    stream.handle_ = fd;
    stream.access_ = access;
    stream.position_ = 0;
    stream.async_ = (options & kOptionAsynchronous) != 0;
    stream.appendOnly_ = disposition == kOpenForAppend;
    stream.mayCacheSize_ = access == kAccessRead && (share & kShareWrite) == 0;
    stream.sizeCached_ = false;
    stream.cachedSize_ = 0;
    stream.section_ = 0;
    stream.sectionSize_ = 0;
    return 0;
}

ResultCode FileStream::ReadAt(std::uint64_t offset, void* buffer, std::uint32_t length, std::uint32_t* got,
                              std::uint32_t reserved) {
    QOR_CHECK(reserved == 0 && IsOpen());
    if (got != nullptr) *got = 0;
    if (length == 0) return 0;
    std::uint32_t done = 0;
    while (done < length) {
        const ssize_t n = pread(Fd(handle_), static_cast<char*>(buffer) + done, length - done,
                                static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            if (got != nullptr) *got = done;
            return ResultFromErrno(errno);
        }
        if (n == 0) break;
        done += static_cast<std::uint32_t>(n);
    }
    if (got != nullptr) *got = done;
    if (done == length) return 0;
    if (done == 0 || got == nullptr) return rc::kEndOfData;
    return rc::kPartialRead;
}

ResultCode FileStream::WriteAt(std::uint64_t offset, const void* data, std::uint32_t length, std::uint32_t* written,
                               std::uint32_t reserved) {
    QOR_CHECK(reserved == 0 && IsOpen());
    if (written != nullptr) *written = 0;
    std::uint32_t done = 0;
    while (done < length) {
        const ssize_t n = pwrite(Fd(handle_), static_cast<const char*>(data) + done, length - done,
                                 static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            if (written != nullptr) *written = done;
            return ResultFromErrno(errno);
        }
        done += static_cast<std::uint32_t>(n);
    }
    if (written != nullptr) *written = done;
    NoteWritten(offset + done);
    return 0;
}

ResultCode FileStream::GetSize(std::uint64_t* size) {
    QOR_CHECK(IsOpen());
    if (mayCacheSize_ && sizeCached_) {
        *size = cachedSize_;
        return 0;
    }
    struct stat info;
    if (fstat(Fd(handle_), &info) != 0) return ResultFromErrno(errno);
    *size = static_cast<std::uint64_t>(info.st_size);
    if (mayCacheSize_) {
        cachedSize_ = *size;
        sizeCached_ = true;
    }
    return 0;
}

ResultCode FileStream::SetSize(std::uint64_t size) {
    QOR_CHECK(IsOpen());
    if (ftruncate(Fd(handle_), static_cast<off_t>(size)) != 0) return ResultFromErrno(errno);
    if (mayCacheSize_) {
        cachedSize_ = size;
        sizeCached_ = true;
    }
    return 0;
}

ResultCode FileStream::MapView(std::uint64_t offset, std::uint32_t length, MappedView& view, std::uint32_t flags) {
    QOR_CHECK(IsOpen() && !view.IsMapped());
    // The file itself stands in for the section: its size is taken as the
    // section's size.
    std::uint64_t fileSize = 0;
    ResultCode r = GetSize(&fileSize);
    if (r < 0) return r;
    sectionSize_ = fileSize;
    const std::uint64_t granularity = PageSize();
    const std::uint64_t aligned = offset - offset % granularity;
    if (aligned >= fileSize) return rc::kEndOfData;
    const std::uint64_t delta = offset - aligned;
    std::uint64_t bytes = (length == 0 ? kMaxViewBytes : length) + delta;
    if (bytes > kMaxViewBytes) bytes = kMaxViewBytes;
    bytes = (bytes + granularity - 1) / granularity * granularity;
    if (bytes > fileSize - aligned) bytes = fileSize - aligned;
    const int protection = CanWrite() ? PROT_READ | PROT_WRITE : PROT_READ;
    void* base = mmap(nullptr, static_cast<std::size_t>(bytes), protection, MAP_SHARED, Fd(handle_),
                      static_cast<off_t>(aligned));
    if (base == MAP_FAILED) return ResultFromErrno(errno);
    view.base_ = static_cast<unsigned char*>(base);
    view.size_ = static_cast<std::size_t>(bytes);
    view.delta_ = static_cast<std::size_t>(delta);
    view.length_ = length;
    return 0;
}

ResultCode FileStream::Close() noexcept {
    if (!IsOpen()) return 0;
    const int fd = Fd(handle_);
    handle_ = kInvalidHandle;
    section_ = 0;
    sectionSize_ = 0;
    sizeCached_ = false;
    cachedSize_ = 0;
    access_ = 0;
    position_ = 0;
    if (close(fd) != 0 && errno != EINTR) return ResultFromErrno(errno);
    return 0;
}

}  // namespace qor
