// A file opened with the system's own file calls, read and written at
// explicit offsets, and mapped into memory on request.
//
// POSIX systems: the file is opened with open() (O_CLOEXEC always) and read
// and written with pread/pwrite, sized with fstat/ftruncate and mapped with
// mmap. Share bits cannot be expressed there and are accepted without effect:
// other processes may open, write or delete the file at any time. Option 1
// (delete on close) removes the name at once, so the file disappears from the
// directory when it is opened rather than when it is closed; option 2
// (asynchronous) changes nothing, since every call completes before it
// returns; option 8 (write-through) opens with O_DSYNC. A file created with a
// security object gets the permission bits of its access list regardless of
// the umask.
#pragma once

#include <cstddef>
#include <cstdint>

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

// Dispositions of OpenFileStream.
constexpr std::uint32_t kCreateNew = 0;        // fail if it exists
constexpr std::uint32_t kCreateAlways = 1;     // create, or truncate an existing file
constexpr std::uint32_t kOpenExisting = 2;     // fail if missing
constexpr std::uint32_t kOpenAlways = 3;       // open, or create when missing
constexpr std::uint32_t kTruncateExisting = 4; // fail if missing
constexpr std::uint32_t kOpenForAppend = 5;    // open or create, writes go to the end
// Access bits.
constexpr std::uint32_t kAccessRead = 1;
constexpr std::uint32_t kAccessWrite = 2;
// Share bits.
constexpr std::uint32_t kShareRead = 1;
constexpr std::uint32_t kShareWrite = 2;
constexpr std::uint32_t kShareDelete = 4;
// Option bits.
constexpr std::uint32_t kOptionDeleteOnClose = 1;
constexpr std::uint32_t kOptionAsynchronous = 2;
constexpr std::uint32_t kOptionRandomAccess = 4;
constexpr std::uint32_t kOptionWriteThrough = 8;

// The largest view MapView creates.
constexpr std::uint32_t kMaxViewBytes = 0x8000000;

class FileStream : public SeekableStream {
public:
    FileStream() noexcept = default;
    ~FileStream() override { Close(); }
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    bool IsOpen() const override { return handle_ != kInvalidHandle; }
    bool CanRead() const override { return IsOpen() && (access_ & kAccessRead) != 0; }
    bool CanWrite() const override { return IsOpen() && (access_ & kAccessWrite) != 0; }

    // End of file gives 0xE001018B; a short read with a count 0x6001018B.
    ResultCode ReadAt(std::uint64_t offset, void* buffer, std::uint32_t length, std::uint32_t* got,
                      std::uint32_t reserved = 0) override;
    ResultCode WriteAt(std::uint64_t offset, const void* data, std::uint32_t length, std::uint32_t* written,
                       std::uint32_t reserved = 0) override;
    ResultCode GetSize(std::uint64_t* size) override;
    ResultCode SetSize(std::uint64_t size) override;
    // `flags` is reserved (0).
    ResultCode MapView(std::uint64_t offset, std::uint32_t length, MappedView& view, std::uint32_t flags) override;
    // Closes the mapping section, then the file, and clears the caches.
    virtual ResultCode Close() noexcept;

    // The system's handle (a file descriptor on POSIX systems).
    std::intptr_t NativeHandle() const noexcept { return handle_; }

private:
    friend ResultCode OpenFileStream(const SecurityDescription* security, FileStream& stream, const WideChar* path,
                                     std::uint32_t disposition, std::uint32_t access, std::uint32_t share,
                                     std::uint32_t options) noexcept;
    static constexpr std::intptr_t kInvalidHandle = -1;
    // Alignment of a view's start and rounding of its size.
    struct ViewGeometry {
        std::uint64_t granularity;
        std::uint64_t page;
    };

    // The platform half: the system calls behind the operations above. The
    // transfers report in `done` the bytes moved, also when they fail.
    static ResultCode OpenSystemFile(const void* descriptor, const WideChar* path, std::uint32_t disposition,
                                     std::uint32_t access, std::uint32_t share, std::uint32_t options,
                                     std::intptr_t* handle) noexcept;
    ResultCode ReadSystem(std::uint64_t offset, void* buffer, std::uint32_t length, std::uint32_t* done) noexcept;
    ResultCode WriteSystem(std::uint64_t offset, const void* data, std::uint32_t length,
                           std::uint32_t* done) noexcept;
    ResultCode QuerySystemSize(std::uint64_t* size) noexcept;
    ResultCode SetSystemSize(std::uint64_t size) noexcept;
    // Makes sectionSize_ the size of what views are mapped from, covering
    // `requestedEnd` where the file allows.
    ResultCode PrepareSection(std::uint64_t requestedEnd) noexcept;
    static ViewGeometry SystemViewGeometry() noexcept;
    ResultCode MapSection(std::uint64_t aligned, std::uint64_t bytes, void** base) noexcept;
    ResultCode CloseSystemHandles() noexcept;

    // Shared bookkeeping.
    void AttachOpened(std::intptr_t handle, std::uint32_t disposition, std::uint32_t access, std::uint32_t share,
                      std::uint32_t options) noexcept;
    void NoteWritten(std::uint64_t end) noexcept {
        if (sizeCached_ && end > cachedSize_) cachedSize_ = end;
    }
    void NoteSize(std::uint64_t size) noexcept {
        if (mayCacheSize_) {
            cachedSize_ = size;
            sizeCached_ = true;
        }
    }

    std::uint32_t access_ = 0;
    std::intptr_t handle_ = kInvalidHandle;
    std::intptr_t section_ = 0;  // the mapping section (Windows); 0 when none
    bool mayCacheSize_ = false;
    std::uint64_t sectionSize_ = 0;
    bool sizeCached_ = false;
    std::uint64_t cachedSize_ = 0;
    bool async_ = false;
    bool appendOnly_ = false;  // opened for appending: every write goes to the end
};

// Opens `path` (converted with ToNtPath) into a closed stream. With a security
// object, its descriptor (built on demand) becomes the descriptor of a file
// that this call creates. A failed open leaves the stream closed. A directory
// is refused (0xE0010058), as is any path that names no usable file.
ResultCode OpenFileStream(const SecurityDescription* security, FileStream& stream, const WideChar* path,
                          std::uint32_t disposition, std::uint32_t access, std::uint32_t share,
                          std::uint32_t options) noexcept;

}  // namespace qor
