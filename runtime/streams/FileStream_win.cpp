// FileStream on native file handles and sections.
#include <cstring>

#include "runtime/native/NativeApi_win.h"
#include "runtime/native/NativeEntryPoints_win.h"
#include "runtime/native/NtHandle_win.h"
#include "runtime/paths/Paths.h"
#include "runtime/streams/FileStream.h"
#include "runtime/strings/Compare.h"
#include "runtime/strings/WideString.h"

namespace qor {
namespace {

using native::InitAttributes;

HANDLE H(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

constexpr ULONG kFileOpen = 1;
constexpr ULONG kFileCreate = 2;
constexpr NTSTATUS kStatusObjectNameCollision = static_cast<NTSTATUS>(0xC0000035);
constexpr NTSTATUS kStatusFileIsADirectory = static_cast<NTSTATUS>(0xC00000BA);
constexpr NTSTATUS kStatusNoSuchDevice = static_cast<NTSTATUS>(0xC000000E);
constexpr ULONG kAttributeReparsePoint = 0x400;
constexpr ULONG kAttributeDirectoryBit = 0x10;
constexpr FILE_INFORMATION_CLASS kFileNameInformation = static_cast<FILE_INFORMATION_CLASS>(9);
constexpr FILE_INFORMATION_CLASS kFileInternalInformation = static_cast<FILE_INFORMATION_CLASS>(6);
constexpr FS_INFORMATION_CLASS kFileFsDeviceInformation = static_cast<FS_INFORMATION_CLASS>(4);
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

// The device types of file systems; any other device (a pipe, the null
// device, a console, a serial port) is no regular file.
bool IsFileSystemDevice(ULONG type) {
    switch (type) {
        case 0x02:  // CD-ROM
        case 0x03:  // CD-ROM file system
        case 0x06:  // DFS
        case 0x07:  // disk
        case 0x08:  // disk file system
        case 0x14:  // network file system
        case 0x24:  // virtual disk
            return true;
        default:
            return false;
    }
}

// One NtCreateFile of a file (never a directory), asking for the reparse
// point itself rather than what it points to; a system that refuses that
// request as an invalid parameter is asked again without it.
NTSTATUS CreateNativeFile(const SystemPath& path, const void* descriptor, ACCESS_MASK rights, ULONG share,
                          ULONG disposition, ULONG options, HANDLE* file) {
    UNICODE_STRING name = native::CountedText(path.Text(), path.Length());
    OBJECT_ATTRIBUTES attributes;
    InitAttributes(attributes, &name, native::kObjCaseInsensitive | native::kObjKernelHandle,
                   const_cast<void*>(descriptor));
    IO_STATUS_BLOCK io;
    NTSTATUS status = NtCreateFile(file, rights, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share, disposition,
                                   options | native::kFileOpenReparsePoint, nullptr, 0);
    if (status == native::kStatusInvalidParameter) {
        status = NtCreateFile(file, rights, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share, disposition,
                              options, nullptr, 0);
    }
    return status;
}

// The index of the directory `path` (its first `length` units) on its volume.
bool DirectoryIndex(const WideChar* path, std::size_t length, LONGLONG* index) {
    UNICODE_STRING name = native::CountedText(path, length);
    OBJECT_ATTRIBUTES attributes;
    InitAttributes(attributes, &name, native::kObjCaseInsensitive | native::kObjKernelHandle);
    IO_STATUS_BLOCK io;
    ScopedNtHandle directory;
    if (NtOpenFile(directory.Receive(), FILE_READ_ATTRIBUTES | SYNCHRONIZE, &attributes, &io, 7,
                   native::kFileDirectoryFile | native::kFileSynchronousIoNonAlert | native::kFileOpenForBackupIntent) <
        0) {
        return false;
    }
    LARGE_INTEGER info{};
    const NTSTATUS status = NtQueryInformationFile(directory.Get(), &io, &info, sizeof(info), kFileInternalInformation);
    *index = info.QuadPart;
    return status >= 0;
}

std::size_t LastSeparator(const WideChar* text, std::size_t length) {
    std::size_t at = length;
    while (at > 0 && text[at - 1] != u'\\') --at;
    return at == 0 ? 0 : at - 1;
}

// Wine opens a Unix symbolic link as the file it points to and shows no
// reparse point for it; the opened file's name is then the target's. The
// name the handle reports (from the volume's root) is compared with the
// requested one; where they differ (a linked directory on the way, say),
// the file must still have the requested last component and sit in the
// very directory that was named.
bool WineOpenedTheNamedFile(HANDLE file, const SystemPath& path) {
    const WideChar* text = path.Text();
    const std::size_t length = path.Length();
    // "\??\X:" before the path from the volume's root.
    std::size_t root = 0;
    while (root < length && text[root] != u':') ++root;
    if (root == length) return false;
    ++root;
    struct {
        ULONG bytes;
        WCHAR name[1024];
    } info{};
    IO_STATUS_BLOCK io;
    if (NtQueryInformationFile(file, &io, &info, sizeof(info), kFileNameInformation) < 0) return false;
    const auto* opened = reinterpret_cast<const WideChar*>(info.name);
    const std::size_t openedLength = info.bytes / sizeof(WCHAR);
    if (CompareNoCase(opened, openedLength, text + root, length - root) == 0) return true;

    const std::size_t openedSlash = LastSeparator(opened, openedLength);
    const std::size_t namedSlash = LastSeparator(text, length);
    if (openedSlash >= openedLength || namedSlash <= root) return false;
    if (CompareNoCase(opened + openedSlash, openedLength - openedSlash, text + namedSlash, length - namedSlash) != 0) {
        return false;
    }
    WideString openedDirectory;
    if (openedDirectory.Assign(text, root) < 0 || openedDirectory.Append(opened, openedSlash) < 0) return false;
    LONGLONG named = 0;
    LONGLONG real = 0;
    return DirectoryIndex(text, namedSlash, &named) &&
           DirectoryIndex(openedDirectory.Text(), openedDirectory.Length(), &real) && named == real;
}

// What was opened must be a regular file reached by its own name. The
// device comes first: Wine answers no basic information for a FIFO or a
// device.
ResultCode CheckOpenedFile(HANDLE file, const SystemPath& path) {
    IO_STATUS_BLOCK io;
    struct {
        ULONG deviceType;
        ULONG characteristics;
    } device{};
    NTSTATUS status = NtQueryVolumeInformationFile(file, &io, &device, sizeof(device), kFileFsDeviceInformation);
    if (status < 0 || !IsFileSystemDevice(device.deviceType)) return rc::kNotRegularFile;
    FILE_BASIC_INFORMATION basic;
    status = NtQueryInformationFile(file, &io, &basic, sizeof(basic), FileBasicInformation);
    if (status < 0) return ResultFromNtStatus(static_cast<std::uint32_t>(status));
    if ((basic.FileAttributes & kAttributeReparsePoint) != 0) return rc::kLinkRefused;
    if ((basic.FileAttributes & kAttributeDirectoryBit) != 0) return rc::kNotRegularFile;
    if (NtdllEntries().wine_get_version != nullptr && !WineOpenedTheNamedFile(file, path)) return rc::kLinkRefused;
    return 0;
}

// A failed open: a directory is no regular file, and a link to one (which
// Wine opens as the directory) is a link; a FIFO that Wine cannot open for
// writing is no such device.
ResultCode FromOpenStatus(NTSTATUS status, const SystemPath& path) {
    if (status == kStatusNoSuchDevice) return rc::kNotRegularFile;
    if (status != kStatusFileIsADirectory) return ResultFromNtStatus(static_cast<std::uint32_t>(status));
    UNICODE_STRING name = native::CountedText(path.Text(), path.Length());
    OBJECT_ATTRIBUTES attributes;
    InitAttributes(attributes, &name, native::kObjCaseInsensitive | native::kObjKernelHandle);
    FILE_BASIC_INFORMATION info{};
    if (NtQueryAttributesFile(&attributes, &info) >= 0 && (info.FileAttributes & kAttributeReparsePoint) != 0) {
        return rc::kLinkRefused;
    }
    return rc::kNotRegularFile;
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

    const bool truncate =
        disposition == FileDisposition::CreateAlways || disposition == FileDisposition::TruncateExisting;
    const bool mayCreate = disposition == FileDisposition::CreateNew || disposition == FileDisposition::CreateAlways ||
                           disposition == FileDisposition::OpenAlways || disposition == FileDisposition::OpenForAppend;
    if (truncate) rights |= FILE_WRITE_DATA;
    const ULONG shareBits = Bits(share) & 7u;

    // An existing file is opened as it is and checked before anything
    // changes it; a missing one is created exclusively, which never goes
    // through a link (Wine would otherwise create a dangling link's target).
    // Repeats while another process creates or removes the file between the
    // two attempts.
    ScopedNtHandle file;
    NTSTATUS status = kStatusObjectNameCollision;
    bool created = false;
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (disposition != FileDisposition::CreateNew) {
            status = CreateNativeFile(ntPath, nullptr, rights, shareBits, kFileOpen, createOptions, file.Receive());
            const bool missing = status == native::kStatusObjectNameNotFound || status == native::kStatusNoSuchFile;
            if (status >= 0 || !missing || !mayCreate) break;
        }
        status = CreateNativeFile(ntPath, descriptor, rights, shareBits, kFileCreate, createOptions, file.Receive());
        if (status >= 0) {
            created = true;
            break;
        }
        if (status != kStatusObjectNameCollision || disposition == FileDisposition::CreateNew) break;
    }
    // A name that is there to collide with but not there to open is a
    // dangling link (Wine shows one so).
    if (status == kStatusObjectNameCollision && disposition != FileDisposition::CreateNew) return rc::kLinkRefused;
    if (status < 0) return FromOpenStatus(status, ntPath);
    r = CheckOpenedFile(file.Get(), ntPath);
    if (r >= 0 && truncate && !created) {
        FILE_END_OF_FILE_INFORMATION end;
        end.EndOfFile.QuadPart = 0;
        IO_STATUS_BLOCK io;
        status = NtSetInformationFile(file.Get(), &io, &end, sizeof(end), FileEndOfFileInformation);
        if (status < 0) r = ResultFromNtStatus(static_cast<std::uint32_t>(status));
    }
    if (r < 0) return r;
    *handle = reinterpret_cast<std::intptr_t>(file.Release());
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

ResultCode FileStream::FileHandleTraits::Free(std::intptr_t handle) noexcept { return CloseNtHandle(H(handle)); }

ResultCode FileStream::SectionTraits::Free(std::intptr_t section) noexcept { return CloseNtHandle(H(section)); }

}  // namespace qor
