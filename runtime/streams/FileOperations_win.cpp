// File operations on the native file calls.
#include <cstring>

#include "runtime/native/NativeApi_win.h"
#include "runtime/native/NtHandle_win.h"
#include "runtime/paths/Paths.h"
#include "runtime/streams/FileOperations.h"
#include "runtime/streams/FileStream.h"

namespace qor {
namespace {

using native::InitAttributes;

ResultCode FromStatus(NTSTATUS status) { return ResultFromNtStatus(static_cast<std::uint32_t>(status)); }

// Opens an NT path, asking first for the reparse point itself and again
// without that request where the system refuses it as an invalid parameter.
NTSTATUS OpenPath(const SystemPath& path, ACCESS_MASK access, ULONG share, ULONG options, HANDLE* handle,
                  bool reparsePointFirst = true) {
    UNICODE_STRING name = native::CountedText(path.Text(), path.Length());
    OBJECT_ATTRIBUTES attributes;
    InitAttributes(attributes, &name, native::kObjCaseInsensitive | native::kObjKernelHandle);
    IO_STATUS_BLOCK io;
    options |= native::kFileSynchronousIoNonAlert | native::kFileOpenForBackupIntent;
    NTSTATUS status = native::kStatusInvalidParameter;
    if (reparsePointFirst) {
        status =
            NtOpenFile(handle, access | SYNCHRONIZE, &attributes, &io, share, options | native::kFileOpenReparsePoint);
    }
    if (status == native::kStatusInvalidParameter) {
        status = NtOpenFile(handle, access | SYNCHRONIZE, &attributes, &io, share, options);
    }
    return status;
}

NTSTATUS QueryBasic(HANDLE file, FILE_BASIC_INFORMATION& info) {
    IO_STATUS_BLOCK io;
    return NtQueryInformationFile(file, &io, &info, sizeof(info), FileBasicInformation);
}

NTSTATUS WriteAttributes(HANDLE file, std::uint32_t attributes) {
    FILE_BASIC_INFORMATION info;
    std::memset(&info, 0, sizeof(info));  // zero times are left unchanged
    info.FileAttributes = attributes != 0 ? attributes : kAttributeNormal;
    IO_STATUS_BLOCK io;
    return NtSetInformationFile(file, &io, &info, sizeof(info), FileBasicInformation);
}

std::uint64_t Time(const LARGE_INTEGER& t) { return static_cast<std::uint64_t>(t.QuadPart); }

// A stamp without identity: the system gives none without another query.
FileStamp StampOf(const LARGE_INTEGER& size, const LARGE_INTEGER& lastWrite, const LARGE_INTEGER& change) {
    FileStamp stamp;
    stamp.size = static_cast<std::uint64_t>(size.QuadPart);
    stamp.lastWrite = Time(lastWrite);
    stamp.change = Time(change);
    return stamp;
}

}  // namespace

ResultCode QueryFileAttributes(const WideChar* path, std::uint64_t* attributes) noexcept {
    SystemPath ntPath;
    ResultCode r = ToNtPath(path, ntPath);
    if (r < 0) return r;
    ScopedNtHandle file;
    NTSTATUS status = OpenPath(ntPath, FILE_READ_ATTRIBUTES, 7, 0, file.Receive());
    if (status < 0) return FromStatus(status);
    FILE_BASIC_INFORMATION info;
    status = QueryBasic(file.Get(), info);
    if (status < 0) return FromStatus(status);
    std::uint64_t bits = info.FileAttributes;
    if (bits != 0) bits |= kAttributeNormal;
    *attributes = bits;
    return 0;
}

ResultCode SetFileAttributesAt(const WideChar* path, std::uint32_t attributes) noexcept {
    SystemPath ntPath;
    ResultCode r = ToNtPath(path, ntPath);
    if (r < 0) return r;
    ScopedNtHandle file;
    NTSTATUS status = OpenPath(ntPath, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, 7, 0, file.Receive());
    if (status < 0) return FromStatus(status);
    status = WriteAttributes(file.Get(), attributes);
    return status < 0 ? FromStatus(status) : 0;
}

ResultCode ExpectFile(const WideChar* path) noexcept {
    std::uint64_t attributes = 0;
    if (QueryFileAttributes(path, &attributes) < 0 || (attributes & kAttributeDirectory) != 0) return rc::kFileNotFound;
    return 0;
}

ResultCode ExpectDirectory(const WideChar* path) noexcept {
    std::uint64_t attributes = 0;
    if (QueryFileAttributes(path, &attributes) < 0 || (attributes & kAttributeDirectory) == 0) return rc::kPathNotFound;
    return 0;
}

ResultCode CreateDirectoryAt(const WideChar* path) noexcept {
    SystemPath ntPath;
    ResultCode r = ToNtPath(path, ntPath);
    if (r < 0) return r;
    UNICODE_STRING name = native::CountedText(ntPath.Text(), ntPath.Length());
    OBJECT_ATTRIBUTES attributes;
    InitAttributes(attributes, &name, native::kObjCaseInsensitive | native::kObjKernelHandle);
    IO_STATUS_BLOCK io;
    ScopedNtHandle directory;
    const NTSTATUS status = NtCreateFile(
        directory.Receive(), FILE_LIST_DIRECTORY | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
        FILE_SHARE_READ | FILE_SHARE_WRITE, 2 /* FILE_CREATE */,
        native::kFileDirectoryFile | native::kFileSynchronousIoNonAlert | native::kFileOpenForBackupIntent, nullptr, 0);
    return status < 0 ? FromStatus(status) : 0;
}

// By name, without opening the file.
ResultCode QueryFileTimes(const WideChar* path, FileTimes& times) noexcept {
    SystemPath ntPath;
    ResultCode r = ToNtPath(path, ntPath);
    if (r < 0) return r;
    UNICODE_STRING name = native::CountedText(ntPath.Text(), ntPath.Length());
    OBJECT_ATTRIBUTES attributes;
    InitAttributes(attributes, &name, native::kObjCaseInsensitive | native::kObjKernelHandle);
    FILE_BASIC_INFORMATION info;
    const NTSTATUS status = NtQueryAttributesFile(&attributes, &info);
    if (status < 0) return FromStatus(status);
    times.creation = Time(info.CreationTime);
    times.lastAccess = Time(info.LastAccessTime);
    times.lastWrite = Time(info.LastWriteTime);
    return 0;
}

// One query by name gives the times and the size without opening the file;
// the identity would take an open, and the change time already tells a file
// renamed onto the path from the one before.
ResultCode QueryFileStamp(const WideChar* path, FileStamp& stamp) noexcept {
    SystemPath ntPath;
    ResultCode r = ToNtPath(path, ntPath);
    if (r < 0) return r;
    UNICODE_STRING name = native::CountedText(ntPath.Text(), ntPath.Length());
    OBJECT_ATTRIBUTES attributes;
    InitAttributes(attributes, &name, native::kObjCaseInsensitive | native::kObjKernelHandle);
    FILE_NETWORK_OPEN_INFORMATION info;
    const NTSTATUS status = NtQueryFullAttributesFile(&attributes, &info);
    if (status < 0) return FromStatus(status);
    stamp = StampOf(info.EndOfFile, info.LastWriteTime, info.ChangeTime);
    return 0;
}

namespace {

NTSTATUS SetWriteTime(HANDLE file, std::uint64_t lastWrite) {
    FILE_BASIC_INFORMATION info;
    std::memset(&info, 0, sizeof(info));  // zero times and attributes are left unchanged
    info.LastWriteTime.QuadPart = static_cast<LONGLONG>(lastWrite);
    IO_STATUS_BLOCK io;
    return NtSetInformationFile(file, &io, &info, sizeof(info), FileBasicInformation);
}

HANDLE HandleOf(const FileStream& file) { return reinterpret_cast<HANDLE>(file.NativeHandle()); }

}  // namespace

ResultCode SetFileWriteTime(const WideChar* path, std::uint64_t lastWrite) noexcept {
    SystemPath ntPath;
    ResultCode r = ToNtPath(path, ntPath);
    if (r < 0) return r;
    ScopedNtHandle file;
    NTSTATUS status =
        OpenPath(ntPath, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, file.Receive(), false);
    if (status < 0) return FromStatus(status);
    status = SetWriteTime(file.Get(), lastWrite);
    return status < 0 ? FromStatus(status) : 0;
}

// The basic and the standard information, each answered from the open file
// itself.
ResultCode QueryOpenFileStamp(const FileStream& file, FileStamp& stamp) noexcept {
    if (!file.IsOpen()) return rc::kInvalidHandle;
    FILE_BASIC_INFORMATION basic;
    NTSTATUS status = QueryBasic(HandleOf(file), basic);
    if (status < 0) return FromStatus(status);
    FILE_STANDARD_INFORMATION standard;
    IO_STATUS_BLOCK io;
    status = NtQueryInformationFile(HandleOf(file), &io, &standard, sizeof(standard), FileStandardInformation);
    if (status < 0) return FromStatus(status);
    stamp = StampOf(standard.EndOfFile, basic.LastWriteTime, basic.ChangeTime);
    return 0;
}

ResultCode SetOpenFileWriteTime(const FileStream& file, std::uint64_t lastWrite) noexcept {
    if (!file.IsOpen()) return rc::kInvalidHandle;
    const NTSTATUS status = SetWriteTime(HandleOf(file), lastWrite);
    return status < 0 ? FromStatus(status) : 0;
}

ResultCode DeleteFileAt(const WideChar* path, bool clearAttributes) noexcept {
    SystemPath ntPath;
    ResultCode r = ToNtPath(path, ntPath);
    if (r < 0) return r;
    ScopedNtHandle file;
    NTSTATUS status;
    if (clearAttributes) {
        status = OpenPath(ntPath, DELETE | FILE_WRITE_ATTRIBUTES, 7, 0, file.Receive());
        if (status < 0) return FromStatus(status);
        status = WriteAttributes(file.Get(), kAttributeNormal);
        file.Reset();
        if (status < 0) return FromStatus(status);
    }
    status = OpenPath(ntPath, DELETE, 7, 0, file.Receive());
    if (status < 0) return FromStatus(status);
    FILE_DISPOSITION_INFORMATION disposition;
    disposition.DoDeleteFile = TRUE;
    IO_STATUS_BLOCK io;
    status = NtSetInformationFile(file.Get(), &io, &disposition, sizeof(disposition), FileDispositionInformation);
    return status < 0 ? FromStatus(status) : 0;
}

ResultCode FindFirstEntry(const WideChar* pattern, FindEntry& entry, FindHandle& handle) noexcept {
    if (pattern == nullptr) return rc::kInvalidParameter;
    CloseFind(handle);
    FindPattern parts;
    ResultCode r = SplitFindPattern(pattern, true, parts);
    if (r < 0) return r;
    if (RtlIsDosDeviceName_U(reinterpret_cast<PCWSTR>(pattern)) != 0) return rc::kNotSupported;
    SystemPath ntPath;
    r = ToNtPath(parts.directory.Text(), ntPath);
    if (r < 0) return r;
    ScopedNtHandle listing;
    NTSTATUS status = OpenPath(ntPath, FILE_LIST_DIRECTORY, 7, native::kFileDirectoryFile, listing.Receive(), false);
    if (status < 0) {
        // A missing directory, or a name that is not a directory.
        if (status == native::kStatusObjectNameNotFound || status == native::kStatusObjectPathNotFound ||
            status == native::kStatusNotADirectory || status == native::kStatusObjectNameInvalid) {
            status = native::kStatusPathSyntax;
        }
        return FromStatus(status);
    }
    union {
        FILE_BOTH_DIR_INFORMATION info;
        unsigned char bytes[sizeof(FILE_BOTH_DIR_INFORMATION) + 2 * 1024];
    } block;
    UNICODE_STRING mask = native::CountedText(parts.filePart, parts.fileLength);
    IO_STATUS_BLOCK io;
    status = NtQueryDirectoryFile(listing.Get(), nullptr, nullptr, nullptr, &io, &block, sizeof(block),
                                  FileBothDirectoryInformation, TRUE, &mask, TRUE);
    if (status == native::kStatusNoMoreFiles) status = native::kStatusNoSuchFile;
    if (status < 0) {
        return status == native::kStatusBufferOverflow ? rc::kInsufficientBuffer : FromStatus(status);
    }
    const FILE_BOTH_DIR_INFORMATION& info = block.info;
    const std::size_t nameUnits = info.FileNameLength / 2;
    if (nameUnits >= kFindNameUnits) return rc::kInsufficientBuffer;  // longer than a FindEntry holds
    entry = FindEntry();
    entry.attributes = info.FileAttributes;
    entry.creation = Time(info.CreationTime);
    entry.lastAccess = Time(info.LastAccessTime);
    entry.lastWrite = Time(info.LastWriteTime);
    entry.size = static_cast<std::uint64_t>(info.EndOfFile.QuadPart);
    std::memcpy(entry.longName, info.FileName, nameUnits * 2);
    entry.longName[nameUnits] = 0;
    const std::size_t shortUnits = static_cast<unsigned char>(info.ShortNameLength) / 2;
    if (shortUnits < 14) {
        std::memcpy(entry.shortName, info.ShortName, shortUnits * 2);
        entry.shortName[shortUnits] = 0;
    }
    handle.native_.Reset(reinterpret_cast<std::intptr_t>(listing.Release()));
    return 0;
}

ResultCode FindHandle::ListingTraits::Free(std::intptr_t listing) noexcept {
    // The failure of a close is not reported for a listing: the search is over.
    (void)CloseNtHandle(reinterpret_cast<HANDLE>(listing));
    return 0;
}

}  // namespace qor
