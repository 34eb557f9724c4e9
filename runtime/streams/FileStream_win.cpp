// FileStream on native file handles and sections.
#include <cstring>

#include "runtime/errors/AssertFailed.h"
#include "runtime/paths/NativeApi_win.h"
#include "runtime/paths/Paths.h"
#include "runtime/security/SecurityDescription.h"
#include "runtime/streams/FileStream.h"

namespace qor {
namespace {

using native::InitAttributes;

HANDLE H(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

constexpr ULONG kNativeDisposition[] = {
    2,  // FILE_CREATE
    5,  // FILE_OVERWRITE_IF
    1,  // FILE_OPEN
    3,  // FILE_OPEN_IF
    4,  // FILE_OVERWRITE
    3,  // FILE_OPEN_IF, for appending
};
constexpr ACCESS_MASK kAppendOnlyRights = 0x120114;  // append data, write attributes and EAs, read control, synchronise
constexpr ULONG kSectionAllAccess = 0xF001F;
constexpr ULONG kSecCommit = 0x8000000;
constexpr ULONG kViewUnmap = 2;

struct SystemGeometry {
    std::uint64_t granularity;
    std::uint64_t page;
};

// The allocation granularity and page size, read once from the system.
const SystemGeometry& Geometry() {
    static const SystemGeometry geometry = [] {
        SYSTEM_BASIC_INFORMATION info;
        std::memset(&info, 0, sizeof(info));
        SystemGeometry g{0x10000, 0x1000};
        if (NtQuerySystemInformation(SystemBasicInformation, &info, sizeof(info), nullptr) >= 0) {
            if (info.AllocationGranularity != 0) g.granularity = info.AllocationGranularity;
            if (info.PhysicalPageSize != 0) g.page = info.PhysicalPageSize;
        }
        return g;
    }();
    return geometry;
}

// Waits for a pending call to finish and takes its final status.
NTSTATUS Complete(HANDLE file, NTSTATUS status, IO_STATUS_BLOCK& io) {
    if (status == native::kStatusPending) {
        NtWaitForSingleObject(file, FALSE, nullptr);
        status = io.Status;
    }
    return status;
}

ResultCode FromTransferStatus(NTSTATUS status) {
    if (status == native::kStatusBufferOverflow) return rc::kInsufficientBuffer;
    if (status == native::kStatusEndOfFile) return rc::kEndOfData;
    return ResultFromNtStatus(static_cast<std::uint32_t>(status));
}

}  // namespace

void MappedView::Unmap() noexcept {
    if (base_ != nullptr) NtUnmapViewOfSection(native::CurrentProcess(), base_);
    base_ = nullptr;
    size_ = delta_ = length_ = 0;
}

ResultCode MappedView::Flush() noexcept {
    if (base_ == nullptr) return 0;
    PVOID base = base_;
    SIZE_T size = size_;
    IO_STATUS_BLOCK io;
    const NTSTATUS status = NtFlushVirtualMemory(native::CurrentProcess(), &base, &size, &io);
    constexpr NTSTATUS kNotMappedData = static_cast<NTSTATUS>(0xC0000088);
    if (status < 0 && status != kNotMappedData) return ResultFromNtStatus(static_cast<std::uint32_t>(status));
    return 0;
}

ResultCode OpenFileStream(const SecurityDescription* security, FileStream& stream, const WideChar* path,
                          std::uint32_t disposition, std::uint32_t access, std::uint32_t share,
                          std::uint32_t options) noexcept {
    QOR_CHECK(!stream.IsOpen());
    if (path == nullptr || disposition > kOpenForAppend || (access & ~3u) != 0 || access == 0) {
        return rc::kInvalidParameter;
    }
    PVOID descriptor = nullptr;
    if (security != nullptr) {
        auto& description = const_cast<SecurityDescription&>(*security);
        ResultCode r = BuildSecurityDescriptor(description);
        if (r < 0) return r;
        descriptor = const_cast<void*>(description.Descriptor());
    }
    SystemPath ntPath;
    ResultCode r = ToNtPath(path, ntPath);
    if (r < 0) return r;

    ACCESS_MASK rights = SYNCHRONIZE;
    if (access & kAccessRead) rights |= GENERIC_READ;
    if (access & kAccessWrite) rights |= disposition == kOpenForAppend ? kAppendOnlyRights : GENERIC_WRITE;
    ULONG createOptions = native::kFileNonDirectoryFile;  // a directory is no usable file
    if (options & kOptionDeleteOnClose) {
        rights |= DELETE;
        createOptions |= native::kFileDeleteOnClose;
    }
    if ((options & kOptionAsynchronous) == 0) createOptions |= native::kFileSynchronousIoNonAlert;
    if (options & kOptionRandomAccess) createOptions |= native::kFileRandomAccess;
    if (options & kOptionWriteThrough) createOptions |= native::kFileWriteThrough;

    UNICODE_STRING name = native::CountedText(ntPath.Text(), ntPath.Length());
    OBJECT_ATTRIBUTES attributes;
    InitAttributes(attributes, &name, native::kObjCaseInsensitive | native::kObjKernelHandle, descriptor);
    IO_STATUS_BLOCK io;
    HANDLE file = nullptr;
    const NTSTATUS status = NtCreateFile(&file, rights, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share & 7u,
                                         kNativeDisposition[disposition], createOptions, nullptr, 0);
    if (status < 0) return ResultFromNtStatus(static_cast<std::uint32_t>(status));

    stream.handle_ = reinterpret_cast<std::intptr_t>(file);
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
    IO_STATUS_BLOCK io;
    io.Status = 0;
    io.Information = 0;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    NTSTATUS status = NtReadFile(H(handle_), nullptr, nullptr, nullptr, &io, buffer, length, &at, nullptr);
    status = Complete(H(handle_), status, io);
    const std::uint32_t done = status >= 0 ? static_cast<std::uint32_t>(io.Information) : 0;
    if (status < 0) return FromTransferStatus(status);
    if (got != nullptr) *got = done;
    if (done == length) return 0;
    if (done == 0 || got == nullptr) return rc::kEndOfData;
    return rc::kPartialRead;
}

ResultCode FileStream::WriteAt(std::uint64_t offset, const void* data, std::uint32_t length, std::uint32_t* written,
                               std::uint32_t reserved) {
    QOR_CHECK(reserved == 0 && IsOpen());
    if (written != nullptr) *written = 0;
    IO_STATUS_BLOCK io;
    io.Status = 0;
    io.Information = 0;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    // A stream opened for appending writes at the end whatever the offset.
    const bool append = (access_ & kAccessWrite) != 0 && appendOnly_;
    if (append) {
        at.LowPart = 0xFFFFFFFF;  // FILE_WRITE_TO_END_OF_FILE
        at.HighPart = -1;
    }
    NTSTATUS status = NtWriteFile(H(handle_), nullptr, nullptr, nullptr, &io, const_cast<void*>(data), length, &at,
                                  nullptr);
    status = Complete(H(handle_), status, io);
    if (status < 0) return FromTransferStatus(status);
    const std::uint32_t done = static_cast<std::uint32_t>(io.Information);
    if (written != nullptr) *written = done;
    if (!append) NoteWritten(offset + done);
    else sizeCached_ = false;
    return 0;
}

ResultCode FileStream::GetSize(std::uint64_t* size) {
    QOR_CHECK(IsOpen());
    if (mayCacheSize_ && sizeCached_) {
        *size = cachedSize_;
        return 0;
    }
    FILE_STANDARD_INFORMATION info;
    IO_STATUS_BLOCK io;
    const NTSTATUS status = NtQueryInformationFile(H(handle_), &io, &info, sizeof(info), FileStandardInformation);
    if (status < 0) return ResultFromNtStatus(static_cast<std::uint32_t>(status));
    *size = static_cast<std::uint64_t>(info.EndOfFile.QuadPart);
    if (mayCacheSize_) {
        cachedSize_ = *size;
        sizeCached_ = true;
    }
    return 0;
}

ResultCode FileStream::SetSize(std::uint64_t size) {
    QOR_CHECK(IsOpen());
    FILE_END_OF_FILE_INFORMATION info;
    info.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    IO_STATUS_BLOCK io;
    const NTSTATUS status = NtSetInformationFile(H(handle_), &io, &info, sizeof(info), FileEndOfFileInformation);
    if (status < 0) return ResultFromNtStatus(static_cast<std::uint32_t>(status));
    if (mayCacheSize_) {
        cachedSize_ = size;
        sizeCached_ = true;
    }
    return 0;
}

ResultCode FileStream::MapView(std::uint64_t offset, std::uint32_t length, MappedView& view, std::uint32_t flags) {
    QOR_CHECK(IsOpen() && !view.IsMapped());
    const std::uint64_t requestedEnd = offset + (length == 0 ? kMaxViewBytes : length);
    if (section_ != 0 && sectionSize_ < requestedEnd) {
        // A section made before the file grew: make a new one over the whole file.
        std::uint64_t fileSize = 0;
        if (GetSize(&fileSize) >= 0 && fileSize > sectionSize_) {
            NtClose(H(section_));
            section_ = 0;
        }
    }
    const bool writable = CanWrite();
    if (section_ == 0) {
        std::uint64_t fileSize = 0;
        ResultCode r = GetSize(&fileSize);
        if (r < 0) return r;
        if (fileSize == 0) return rc::kEndOfData;  // an empty file has nothing to map
        LARGE_INTEGER maximum;
        maximum.QuadPart = static_cast<LONGLONG>(fileSize);
        HANDLE section = nullptr;
        const NTSTATUS status = NtCreateSection(&section, kSectionAllAccess, nullptr, &maximum,
                                                writable ? PAGE_READWRITE : PAGE_READONLY, kSecCommit, H(handle_));
        if (status < 0) return ResultFromNtStatus(static_cast<std::uint32_t>(status));
        section_ = reinterpret_cast<std::intptr_t>(section);
        sectionSize_ = fileSize;
    }
    const SystemGeometry& geometry = Geometry();
    const std::uint64_t aligned = offset - offset % geometry.granularity;
    if (aligned >= sectionSize_) return rc::kEndOfData;
    const std::uint64_t delta = offset - aligned;
    std::uint64_t bytes = (length == 0 ? kMaxViewBytes : length) + delta;
    if (bytes > kMaxViewBytes) bytes = kMaxViewBytes;
    bytes = (bytes + geometry.page - 1) / geometry.page * geometry.page;
    if (bytes > sectionSize_ - aligned) bytes = sectionSize_ - aligned;

    PVOID base = nullptr;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(aligned);
    SIZE_T viewSize = static_cast<SIZE_T>(bytes);
    const NTSTATUS status = NtMapViewOfSection(H(section_), native::CurrentProcess(), &base, 0, 0, &at, &viewSize,
                                               kViewUnmap, 0, writable ? PAGE_READWRITE : PAGE_READONLY);
    if (status < 0) return ResultFromNtStatus(static_cast<std::uint32_t>(status));
    view.base_ = static_cast<unsigned char*>(base);
    view.size_ = static_cast<std::size_t>(bytes);
    view.delta_ = static_cast<std::size_t>(delta);
    view.length_ = length;
    return 0;
}

ResultCode FileStream::Close() noexcept {
    if (!IsOpen()) return 0;
    if (section_ != 0) NtClose(H(section_));
    section_ = 0;
    sectionSize_ = 0;
    const NTSTATUS status = NtClose(H(handle_));
    handle_ = kInvalidHandle;
    sizeCached_ = false;
    cachedSize_ = 0;
    access_ = 0;
    appendOnly_ = false;
    position_ = 0;
    return status < 0 ? ResultFromNtStatus(static_cast<std::uint32_t>(status)) : 0;
}

}  // namespace qor
