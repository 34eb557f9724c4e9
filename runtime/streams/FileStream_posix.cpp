// FileStream on POSIX file descriptors.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/paths/PathBytes_posix.h"
#include "runtime/security/SecurityDescription.h"
#include "runtime/streams/FileStream.h"
#include "runtime/streams/RegularFile_posix.h"

namespace qor {
namespace {

int Fd(std::intptr_t handle) { return static_cast<int>(handle); }

std::size_t PageSize() {
    static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

// Permission bits for a file this call creates: those of the access list in
// the security object's descriptor, or -1 for the defaults (0666 less the
// umask).
int CreationMode(const void* descriptor) {
    const auto* block = static_cast<const PermissionBlock*>(descriptor);
    return block != nullptr ? block->mode : -1;
}

}  // namespace

ResultCode ResultFromOpenErrno(int error, const char* path) noexcept {
    switch (error) {
        case ELOOP:
            return rc::kLinkRefused;
        case EISDIR:  // a directory opened for writing
        case ENXIO:   // a FIFO without a reader opened for writing, a socket
        case ENODEV:
            return rc::kNotRegularFile;
        default:
            return ResultFromPathErrno(error, path);
    }
}

ResultCode OpenRegularFile(const char* path, int flags, mode_t mode, int* fd, bool* created) noexcept {
    const bool truncate = (flags & O_TRUNC) != 0;
    const int opened = open(path, (flags & ~O_TRUNC) | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, mode);
    if (opened < 0) return ResultFromOpenErrno(errno, path);
    struct stat info;
    const int error = fstat(opened, &info) != 0 ? errno : 0;
    // O_NONBLOCK is left set: it has no effect on a regular file, and taking
    // it off again costs two calls on every open.
    ResultCode r = error != 0 ? ResultFromErrno(error) : S_ISREG(info.st_mode) ? 0 : rc::kNotRegularFile;
    if (r >= 0 && truncate && info.st_size != 0 && ftruncate(opened, 0) != 0) r = ResultFromErrno(errno);
    if (r < 0) {
        close(opened);
        return r;
    }
    *fd = opened;
    if (created != nullptr) *created = (flags & O_CREAT) != 0 && (flags & O_EXCL) != 0;
    return 0;
}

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

ResultCode FileStream::OpenSystemFile(const void* descriptor, const WideChar* path, FileDisposition disposition,
                                      FileAccess access, FileShare /*share*/, FileOptions options,
                                      std::intptr_t* handle) noexcept {
    const int mode = CreationMode(descriptor);
    ByteString bytes;
    ResultCode r = SystemPathBytes(path, bytes);
    if (r < 0) return r;

    int flags = O_CLOEXEC;
    flags |= access == FileAccess::ReadWrite ? O_RDWR : HasAny(access, FileAccess::Write) ? O_WRONLY : O_RDONLY;
    if (HasAny(options, FileOptions::WriteThrough)) flags |= O_DSYNC;
    if (disposition == FileDisposition::OpenForAppend) flags |= O_APPEND;
    const bool truncate =
        disposition == FileDisposition::CreateAlways || disposition == FileDisposition::TruncateExisting;
    const bool mayCreate = disposition == FileDisposition::CreateNew || disposition == FileDisposition::CreateAlways ||
                           disposition == FileDisposition::OpenAlways || disposition == FileDisposition::OpenForAppend;

    int fd = -1;
    bool created = false;
    // An existing file is opened first; only a file this call creates, with
    // O_EXCL, gets the access list's bits. Repeats while another process
    // creates or removes the file between the two attempts. O_EXCL never
    // follows a link, so a dangling link is refused, not made into a file.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        if (disposition != FileDisposition::CreateNew) {
            r = OpenRegularFile(bytes.Text(), flags | (truncate ? O_TRUNC : 0), 0, &fd);
            if (r >= 0 || r != rc::kFileNotFound || !mayCreate) break;
        }
        r = OpenRegularFile(bytes.Text(), flags | O_CREAT | O_EXCL, mode >= 0 ? static_cast<mode_t>(mode) : 0666, &fd,
                            &created);
        if (r >= 0) break;
        if (r != rc::kAlreadyExists || disposition == FileDisposition::CreateNew) break;
    }
    if (fd < 0) return r;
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
    if (HasAny(options, FileOptions::DeleteOnClose)) unlink(bytes.Text());
    if (HasAny(options, FileOptions::RandomAccess)) posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    *handle = fd;
    return 0;
}

ResultCode FileStream::ReadSystem(std::uint64_t offset, void* buffer, std::uint32_t length,
                                  std::uint32_t* done) noexcept {
    while (*done < length) {
        const ssize_t n = pread(Fd(handle_.Get()), static_cast<char*>(buffer) + *done, length - *done,
                                static_cast<off_t>(offset + *done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return ResultFromErrno(errno);
        }
        if (n == 0) break;
        *done += static_cast<std::uint32_t>(n);
    }
    return 0;
}

ResultCode FileStream::WriteSystem(std::uint64_t offset, const void* data, std::uint32_t length,
                                   std::uint32_t* done) noexcept {
    while (*done < length) {
        const ssize_t n = pwrite(Fd(handle_.Get()), static_cast<const char*>(data) + *done, length - *done,
                                 static_cast<off_t>(offset + *done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return ResultFromErrno(errno);
        }
        *done += static_cast<std::uint32_t>(n);
    }
    return 0;
}

ResultCode FileStream::QuerySystemSize(std::uint64_t* size) noexcept {
    struct stat info;
    if (fstat(Fd(handle_.Get()), &info) != 0) return ResultFromErrno(errno);
    *size = static_cast<std::uint64_t>(info.st_size);
    return 0;
}

ResultCode FileStream::SetSystemSize(std::uint64_t size) noexcept {
    if (ftruncate(Fd(handle_.Get()), static_cast<off_t>(size)) != 0) return ResultFromErrno(errno);
    return 0;
}

// The file itself stands in for the section: its size is taken as the
// section's size.
ResultCode FileStream::PrepareSection(std::uint64_t /*requestedEnd*/) noexcept {
    std::uint64_t fileSize = 0;
    const ResultCode r = GetSize(&fileSize);
    if (r < 0) return r;
    sectionSize_ = fileSize;
    return 0;
}

FileStream::ViewGeometry FileStream::SystemViewGeometry() noexcept {
    const std::uint64_t page = PageSize();
    return ViewGeometry{page, page};
}

ResultCode FileStream::MapSection(std::uint64_t aligned, std::uint64_t bytes, void** base) noexcept {
    const int protection = CanWrite() ? PROT_READ | PROT_WRITE : PROT_READ;
    void* view = mmap(nullptr, static_cast<std::size_t>(bytes), protection, MAP_SHARED, Fd(handle_.Get()),
                      static_cast<off_t>(aligned));
    if (view == MAP_FAILED) return ResultFromErrno(errno);
    *base = view;
    return 0;
}

ResultCode FileStream::FileHandleTraits::Free(std::intptr_t handle) noexcept {
    // After EINTR the descriptor is gone all the same.
    if (close(Fd(handle)) != 0 && errno != EINTR) return ResultFromErrno(errno);
    return 0;
}

// The file itself is mapped: there is never a section to close.
ResultCode FileStream::SectionTraits::Free(std::intptr_t) noexcept { return 0; }

}  // namespace qor
