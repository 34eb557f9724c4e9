// FileStream on native file handles and sections.
#include <cstring>

#include "runtime/native/NativeApi_win.h"
#include "runtime/paths/Paths.h"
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

// One read or write: its status block and its file offset.
struct Transfer {
    explicit Transfer(std::uint64_t offset) noexcept {
        io.Status = 0;
        io.Information = 0;
        at.QuadPart = static_cast<LONGLONG>(offset);
    }

    // Waits for a pending call to finish, takes its final status and gives
    // the bytes moved.
    ResultCode Finish(HANDLE file, NTSTATUS status, std::uint32_t* done) noexcept {
        if (status == native::kStatusPending) {
            NtWaitForSingleObject(file, FALSE, nullptr);
            status = io.Status;
        }
        if (status == native::kStatusBufferOverflow) return rc::kInsufficientBuffer;
        if (status == native::kStatusEndOfFile) return rc::kEndOfData;
        if (status < 0) return ResultFromNtStatus(static_cast<std::uint32_t>(status));
        *done = static_cast<std::uint32_t>(io.Information);
        return 0;
    }

    IO_STATUS_BLOCK io;
    LARGE_INTEGER at;
};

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

ResultCode FileStream::OpenSystemFile(const void* descriptor, const WideChar* path, FileDisposition disposition,
                                      FileAccess access, FileShare share, FileOptions options,
                                      std::intptr_t* handle) noexcept {
    SystemPath ntPath;
    ResultCode r = ToNtPath(path, ntPath);
    if (r < 0) return r;

    ACCESS_MASK rights = SYNCHRONIZE;
    if (HasAny(access, FileAccess::Read)) rights |= GENERIC_READ;
    if (HasAny(access, FileAccess::Write)) {
        rights |= disposition == FileDisposition::OpenForAppend ? kAppendOnlyRights : GENERIC_WRITE;
    }
    ULONG createOptions = native::kFileNonDirectoryFile;  // a directory is no usable file
    if (HasAny(options, FileOptions::DeleteOnClose)) {
        rights |= DELETE;
        createOptions |= native::kFileDeleteOnClose;
    }
    if (!HasAny(options, FileOptions::Asynchronous)) createOptions |= native::kFileSynchronousIoNonAlert;
    if (HasAny(options, FileOptions::RandomAccess)) createOptions |= native::kFileRandomAccess;
    if (HasAny(options, FileOptions::WriteThrough)) createOptions |= native::kFileWriteThrough;

    UNICODE_STRING name = native::CountedText(ntPath.Text(), ntPath.Length());
    OBJECT_ATTRIBUTES attributes;
    InitAttributes(attributes, &name, native::kObjCaseInsensitive | native::kObjKernelHandle,
                   const_cast<void*>(descriptor));
    IO_STATUS_BLOCK io;
    HANDLE file = nullptr;
    const NTSTATUS status =
        NtCreateFile(&file, rights, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, Bits(share) & 7u,
                     kNativeDisposition[Bits(disposition)], createOptions, nullptr, 0);
    if (status < 0) return ResultFromNtStatus(static_cast<std::uint32_t>(status));
    *handle = reinterpret_cast<std::intptr_t>(file);
    return 0;
}

ResultCode FileStream::ReadSystem(std::uint64_t offset, void* buffer, std::uint32_t length,
                                  std::uint32_t* done) noexcept {
    Transfer transfer(offset);
    const NTSTATUS status =
        NtReadFile(H(handle_.Get()), nullptr, nullptr, nullptr, &transfer.io, buffer, length, &transfer.at, nullptr);
    return transfer.Finish(H(handle_.Get()), status, done);
}

ResultCode FileStream::WriteSystem(std::uint64_t offset, const void* data, std::uint32_t length,
                                   std::uint32_t* done) noexcept {
    Transfer transfer(offset);
    // A stream opened for appending writes at the end whatever the offset.
    if (HasAny(access_, FileAccess::Write) && appendOnly_) {
        transfer.at.LowPart = 0xFFFFFFFF;  // FILE_WRITE_TO_END_OF_FILE
        transfer.at.HighPart = -1;
    }
    const NTSTATUS status = NtWriteFile(H(handle_.Get()), nullptr, nullptr, nullptr, &transfer.io,
                                        const_cast<void*>(data), length, &transfer.at, nullptr);
    return transfer.Finish(H(handle_.Get()), status, done);
}

ResultCode FileStream::QuerySystemSize(std::uint64_t* size) noexcept {
    FILE_STANDARD_INFORMATION info;
    IO_STATUS_BLOCK io;
    const NTSTATUS status = NtQueryInformationFile(H(handle_.Get()), &io, &info, sizeof(info), FileStandardInformation);
    if (status < 0) return ResultFromNtStatus(static_cast<std::uint32_t>(status));
    *size = static_cast<std::uint64_t>(info.EndOfFile.QuadPart);
    return 0;
}

ResultCode FileStream::SetSystemSize(std::uint64_t size) noexcept {
    FILE_END_OF_FILE_INFORMATION info;
    info.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    IO_STATUS_BLOCK io;
    const NTSTATUS status = NtSetInformationFile(H(handle_.Get()), &io, &info, sizeof(info), FileEndOfFileInformation);
    if (status < 0) return ResultFromNtStatus(static_cast<std::uint32_t>(status));
    return 0;
}

// Views come from one section over the whole file, made on the first view.
ResultCode FileStream::PrepareSection(std::uint64_t requestedEnd) noexcept {
    if (section_.IsValid() && sectionSize_ < requestedEnd) {
        // A section made before the file grew: make a new one over the whole file.
        std::uint64_t fileSize = 0;
        if (GetSize(&fileSize) >= 0 && fileSize > sectionSize_) {
            section_.Reset();
        }
    }
    if (section_.IsValid()) return 0;
    std::uint64_t fileSize = 0;
    ResultCode r = GetSize(&fileSize);
    if (r < 0) return r;
    if (fileSize == 0) return rc::kEndOfData;  // an empty file has nothing to map
    LARGE_INTEGER maximum;
    maximum.QuadPart = static_cast<LONGLONG>(fileSize);
    HANDLE section = nullptr;
    const NTSTATUS status = NtCreateSection(&section, kSectionAllAccess, nullptr, &maximum,
                                            CanWrite() ? PAGE_READWRITE : PAGE_READONLY, kSecCommit, H(handle_.Get()));
    if (status < 0) return ResultFromNtStatus(static_cast<std::uint32_t>(status));
    section_.Reset(reinterpret_cast<std::intptr_t>(section));
    sectionSize_ = fileSize;
    return 0;
}

FileStream::ViewGeometry FileStream::SystemViewGeometry() noexcept {
    const SystemGeometry& geometry = Geometry();
    return ViewGeometry{geometry.granularity, geometry.page};
}

ResultCode FileStream::MapSection(std::uint64_t aligned, std::uint64_t bytes, void** base) noexcept {
    PVOID view = nullptr;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(aligned);
    SIZE_T viewSize = static_cast<SIZE_T>(bytes);
    const NTSTATUS status = NtMapViewOfSection(H(section_.Get()), native::CurrentProcess(), &view, 0, 0, &at, &viewSize,
                                               kViewUnmap, 0, CanWrite() ? PAGE_READWRITE : PAGE_READONLY);
    if (status < 0) return ResultFromNtStatus(static_cast<std::uint32_t>(status));
    *base = view;
    return 0;
}

ResultCode FileStream::FileHandleTraits::Free(std::intptr_t handle) noexcept {
    const NTSTATUS status = NtClose(H(handle));
    return status < 0 ? ResultFromNtStatus(static_cast<std::uint32_t>(status)) : 0;
}

ResultCode FileStream::SectionTraits::Free(std::intptr_t section) noexcept {
    const NTSTATUS status = NtClose(H(section));
    return status < 0 ? ResultFromNtStatus(static_cast<std::uint32_t>(status)) : 0;
}

}  // namespace qor
