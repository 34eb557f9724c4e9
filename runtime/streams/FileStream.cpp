// The part of FileStream that needs no system call: argument checks, the
// size cache, the shape of a view and the mapping of transfer counts to
// results. The platform half supplies the calls themselves.
#include "runtime/streams/FileStream.h"

#include "runtime/errors/AssertFailed.h"
#include "runtime/security/SecurityDescription.h"

namespace qor {

std::size_t MappedView::Length() const noexcept {
    if (base_ == nullptr || size_ <= delta_) return 0;
    const std::size_t available = size_ - delta_;
    return length_ != 0 && length_ < available ? length_ : available;
}

ResultCode OpenFileStream(const SecurityDescription* security, FileStream& stream, const WideChar* path,
                          FileDisposition disposition, FileAccess access, FileShare share,
                          FileOptions options) noexcept {
    QOR_CHECK(!stream.IsOpen());
    if (path == nullptr || Bits(disposition) > Bits(FileDisposition::OpenForAppend) ||
        (Bits(access) & ~Bits(FileAccess::ReadWrite)) != 0 || Bits(access) == 0) {
        return rc::kInvalidParameter;
    }
    const void* descriptor = nullptr;
    if (security != nullptr) {
        auto& description = const_cast<SecurityDescription&>(*security);
        const ResultCode r = BuildSecurityDescriptor(description);
        if (r < 0) return r;
        descriptor = description.Descriptor();
    }
    std::intptr_t handle = FileStream::FileHandleTraits::InvalidValue();
    const ResultCode r = FileStream::OpenSystemFile(descriptor, path, disposition, access, share, options, &handle);
    if (r < 0) return r;
    stream.AttachOpened(handle, disposition, access, share, options);
    return 0;
}

void FileStream::AttachOpened(std::intptr_t handle, FileDisposition disposition, FileAccess access, FileShare share,
                              FileOptions options) noexcept {
    handle_.Reset(handle);
    access_ = access;
    position_ = 0;
    async_ = HasAny(options, FileOptions::Asynchronous);
    appendOnly_ = disposition == FileDisposition::OpenForAppend;
    // Only a reader that keeps writers out can trust a size it read before.
    mayCacheSize_ = access == FileAccess::Read && !HasAny(share, FileShare::Write);
    sizeCached_ = false;
    cachedSize_ = 0;
    section_.Reset();
    sectionSize_ = 0;
}

ResultCode FileStream::ReadAt(std::uint64_t offset, void* buffer, std::uint32_t length, std::uint32_t* got,
                              std::uint32_t reserved) {
    QOR_CHECK(reserved == 0 && IsOpen());
    if (got != nullptr) *got = 0;
    if (length == 0) return 0;
    std::uint32_t done = 0;
    const ResultCode r = ReadSystem(offset, buffer, length, &done);
    if (got != nullptr) *got = done;
    if (r < 0) return r;
    if (done == length) return 0;
    if (done == 0 || got == nullptr) return rc::kEndOfData;
    return rc::kPartialRead;
}

ResultCode FileStream::WriteAt(std::uint64_t offset, const void* data, std::uint32_t length, std::uint32_t* written,
                               std::uint32_t reserved) {
    QOR_CHECK(reserved == 0 && IsOpen());
    if (written != nullptr) *written = 0;
    std::uint32_t done = 0;
    const ResultCode r = WriteSystem(offset, data, length, &done);
    if (written != nullptr) *written = done;
    if (r < 0) return r;
    // A stream opened for appending writes at the end whatever the offset,
    // so the end it reached is unknown here.
    if (HasAny(access_, FileAccess::Write) && appendOnly_)
        sizeCached_ = false;
    else
        NoteWritten(offset + done);
    return 0;
}

ResultCode FileStream::GetSize(std::uint64_t* size) {
    QOR_CHECK(IsOpen());
    if (mayCacheSize_ && sizeCached_) {
        *size = cachedSize_;
        return 0;
    }
    const ResultCode r = QuerySystemSize(size);
    if (r < 0) return r;
    NoteSize(*size);
    return 0;
}

ResultCode FileStream::SetSize(std::uint64_t size) {
    QOR_CHECK(IsOpen());
    const ResultCode r = SetSystemSize(size);
    if (r < 0) return r;
    NoteSize(size);
    return 0;
}

ResultCode FileStream::MapView(std::uint64_t offset, std::uint32_t length, MappedView& view) {
    QOR_CHECK(IsOpen() && !view.IsMapped());
    const std::uint64_t wanted = length == 0 ? kMaxViewBytes : length;
    ResultCode r = PrepareSection(offset + wanted);
    if (r < 0) return r;
    // The view starts at the aligned offset at or below the requested one and
    // spans whole pages, at most kMaxViewBytes and never past the section.
    const ViewGeometry geometry = SystemViewGeometry();
    const std::uint64_t aligned = offset - offset % geometry.granularity;
    if (aligned >= sectionSize_) return rc::kEndOfData;
    const std::uint64_t delta = offset - aligned;
    std::uint64_t bytes = wanted + delta;
    if (bytes > kMaxViewBytes) bytes = kMaxViewBytes;
    bytes = (bytes + geometry.page - 1) / geometry.page * geometry.page;
    if (bytes > sectionSize_ - aligned) bytes = sectionSize_ - aligned;
    void* base = nullptr;
    r = MapSection(aligned, bytes, &base);
    if (r < 0) return r;
    view.base_ = static_cast<unsigned char*>(base);
    view.size_ = static_cast<std::size_t>(bytes);
    view.delta_ = static_cast<std::size_t>(delta);
    view.length_ = length;
    return 0;
}

ResultCode FileStream::Close() noexcept {
    if (!IsOpen()) return 0;
    section_.Reset();  // before the file it maps
    const ResultCode r = handle_.Close();
    // A failed close still leaves the stream closed.
    static_cast<void>(handle_.Release());
    sectionSize_ = 0;
    sizeCached_ = false;
    cachedSize_ = 0;
    access_ = FileAccess{};
    appendOnly_ = false;
    position_ = 0;
    return r;
}

}  // namespace qor
