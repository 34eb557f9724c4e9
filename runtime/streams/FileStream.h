// A file opened with the system's own file calls, read and written at
// explicit offsets, and mapped into memory on request.
//
// POSIX systems: the file is opened with open() (O_CLOEXEC always) and read
// and written with pread/pwrite, sized with fstat/ftruncate and mapped with
// mmap. Share bits cannot be expressed there and are accepted without effect:
// other processes may open, write or delete the file at any time.
// DeleteOnClose removes the name at once, so the file disappears from the
// directory when it is opened rather than when it is closed; Asynchronous
// changes nothing, since every call completes before it returns; WriteThrough
// opens with O_DSYNC. A file created with a security object gets the
// permission bits of its access list regardless of the umask.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/base/FlagSet.h"
#include "runtime/base/ScopedGeneric.h"
#include "runtime/streams/SeekableStream.h"
#include "runtime/strings/WideString.h"

namespace qor {

class SecurityDescription;

// One successful MapView. The view is unmapped by Unmap or the destructor.
class MappedView {
public:
    MappedView() noexcept = default;
    ~MappedView() { Unmap(); }
    MappedView(const MappedView&) = delete;
    MappedView& operator=(const MappedView&) = delete;

    bool IsMapped() const noexcept { return base_ != nullptr; }
    // The byte at the requested offset.
    const unsigned char* Data() const noexcept { return base_ != nullptr ? base_ + delta_ : nullptr; }
    unsigned char* Data() noexcept { return base_ != nullptr ? base_ + delta_ : nullptr; }
    // Bytes usable from Data(): the requested length, or less where the file
    // ends first.
    std::size_t Length() const noexcept;
    // Writes dirty pages of the view back to the file; an unmapped view counts
    // as success.
    ResultCode Flush() noexcept;
    void Unmap() noexcept;

private:
    friend class FileStream;
    unsigned char* base_ = nullptr;  // aligned start of the view
    std::size_t size_ = 0;           // mapped bytes from base_
    std::size_t delta_ = 0;          // requested offset minus aligned offset
    std::size_t length_ = 0;         // requested length (0: the largest view)
};

// What OpenFileStream does when the file exists or is missing.
enum class FileDisposition : std::uint32_t {
    CreateNew = 0,         // fail if it exists
    CreateAlways = 1,      // create, or truncate an existing file
    OpenExisting = 2,      // fail if missing
    OpenAlways = 3,        // open, or create when missing
    TruncateExisting = 4,  // fail if missing
    OpenForAppend = 5,     // open or create, writes go to the end
};

// What the stream may do with the file.
enum class FileAccess : std::uint32_t {
    Read = 1,
    Write = 2,
    ReadWrite = 3,
};
template <>
struct IsFlagSet<FileAccess> : std::true_type {};

// What other openers may do with the file while the stream is open.
enum class FileShare : std::uint32_t {
    None = 0,
    Read = 1,
    Write = 2,
    Delete = 4,
};
template <>
struct IsFlagSet<FileShare> : std::true_type {};

// How the file is opened.
enum class FileOptions : std::uint32_t {
    None = 0,
    DeleteOnClose = 1,
    Asynchronous = 2,
    RandomAccess = 4,
    WriteThrough = 8,
};
template <>
struct IsFlagSet<FileOptions> : std::true_type {};

// The largest view MapView creates.
constexpr std::uint32_t kMaxViewBytes = 0x8000000;

class FileStream : public SeekableStream {
public:
    FileStream() noexcept = default;
    ~FileStream() override { Close(); }
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    bool IsOpen() const override { return handle_.IsValid(); }
    bool CanRead() const override { return IsOpen() && HasAny(access_, FileAccess::Read); }
    bool CanWrite() const override { return IsOpen() && HasAny(access_, FileAccess::Write); }

    // End of file gives rc::kEndOfData; a short read with a count
    // rc::kPartialRead.
    ResultCode ReadAt(std::uint64_t offset, void* buffer, std::uint32_t length, std::uint32_t* got,
                      std::uint32_t reserved = 0) override;
    ResultCode WriteAt(std::uint64_t offset, const void* data, std::uint32_t length, std::uint32_t* written,
                       std::uint32_t reserved = 0) override;
    ResultCode GetSize(std::uint64_t* size) override;
    ResultCode SetSize(std::uint64_t size) override;
    ResultCode MapView(std::uint64_t offset, std::uint32_t length, MappedView& view) override;
    // Closes the mapping section, then the file, and clears the caches.
    virtual ResultCode Close() noexcept;

    // The system's handle (a file descriptor on POSIX systems).
    std::intptr_t NativeHandle() const noexcept { return handle_.Get(); }

private:
    friend ResultCode OpenFileStream(const SecurityDescription* security, FileStream& stream, const WideChar* path,
                                     FileDisposition disposition, FileAccess access, FileShare share,
                                     FileOptions options) noexcept;
    // The file (a handle, or a descriptor on POSIX systems; -1 when none)
    // and the mapping section (Windows only; 0 when none). Closing is the
    // platform half's.
    struct FileHandleTraits {
        static std::intptr_t InvalidValue() noexcept { return -1; }
        static ResultCode Free(std::intptr_t handle) noexcept;
    };
    struct SectionTraits {
        static std::intptr_t InvalidValue() noexcept { return 0; }
        static ResultCode Free(std::intptr_t section) noexcept;
    };
    // Alignment of a view's start and rounding of its size.
    struct ViewGeometry {
        std::uint64_t granularity;
        std::uint64_t page;
    };

    // The platform half: the system calls behind the operations above. The
    // transfers report in `done` the bytes moved, also when they fail.
    static ResultCode OpenSystemFile(const void* descriptor, const WideChar* path, FileDisposition disposition,
                                     FileAccess access, FileShare share, FileOptions options,
                                     std::intptr_t* handle) noexcept;
    ResultCode ReadSystem(std::uint64_t offset, void* buffer, std::uint32_t length, std::uint32_t* done) noexcept;
    ResultCode WriteSystem(std::uint64_t offset, const void* data, std::uint32_t length, std::uint32_t* done) noexcept;
    ResultCode QuerySystemSize(std::uint64_t* size) noexcept;
    ResultCode SetSystemSize(std::uint64_t size) noexcept;
    // Makes sectionSize_ the size of what views are mapped from, covering
    // `requestedEnd` where the file allows.
    ResultCode PrepareSection(std::uint64_t requestedEnd) noexcept;
    static ViewGeometry SystemViewGeometry() noexcept;
    ResultCode MapSection(std::uint64_t aligned, std::uint64_t bytes, void** base) noexcept;

    // Shared bookkeeping.
    void AttachOpened(std::intptr_t handle, FileDisposition disposition, FileAccess access, FileShare share,
                      FileOptions options) noexcept;
    void NoteWritten(std::uint64_t end) noexcept {
        if (sizeCached_ && end > cachedSize_) cachedSize_ = end;
    }
    void NoteSize(std::uint64_t size) noexcept {
        if (mayCacheSize_) {
            cachedSize_ = size;
            sizeCached_ = true;
        }
    }

    FileAccess access_ = FileAccess{};
    ScopedGeneric<std::intptr_t, FileHandleTraits> handle_;
    ScopedGeneric<std::intptr_t, SectionTraits> section_;
    bool mayCacheSize_ = false;
    std::uint64_t sectionSize_ = 0;
    bool sizeCached_ = false;
    std::uint64_t cachedSize_ = 0;
    bool async_ = false;
    bool appendOnly_ = false;  // opened for appending: every write goes to the end
};

// Opens `path` (converted with ToNtPath) into a closed stream. With a security
// object, its descriptor (built on demand) becomes the descriptor of a file
// that this call creates. A failed open leaves the stream closed.
//
// Only a regular file is opened, never through a symbolic link or reparse
// point in the last component: a link (also a dangling one) gives
// rc::kLinkRefused, a directory, FIFO, socket or device rc::kNotRegularFile,
// and the open itself does not wait on what it finds. A refused name is left
// as it was: nothing is created through it and nothing truncated, since a
// file is truncated (CreateAlways, TruncateExisting) only once it is known to
// be a regular file.
ResultCode OpenFileStream(const SecurityDescription* security, FileStream& stream, const WideChar* path,
                          FileDisposition disposition, FileAccess access, FileShare share,
                          FileOptions options = FileOptions::None) noexcept;

}  // namespace qor
