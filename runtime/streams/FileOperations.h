// File operations that need no stream: attributes, times, directory creation,
// deletion and a directory lookup. Each takes a path and converts it with
// ToNtPath.
//
// POSIX systems keep no attribute bits; they are derived from the file's
// type and mode: 0x10 for a directory, 0x01 (read-only) when the owner may not
// write, and 0x80 added to any non-zero set, so a plain file reads 0x80.
#pragma once

#include <cstdint>

#include "runtime/base/ScopedGeneric.h"
#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"

namespace qor {

class FileStream;

constexpr std::uint32_t kAttributeReadOnly = 0x01;
constexpr std::uint32_t kAttributeHidden = 0x02;  // kept by Windows only
constexpr std::uint32_t kAttributeDirectory = 0x10;
constexpr std::uint32_t kAttributeNormal = 0x80;

ResultCode QueryFileAttributes(const WideChar* path, std::uint64_t* attributes) noexcept;
// Writes the attribute bits, leaving the times unchanged; 0 is written as 0x80.
ResultCode SetFileAttributesAt(const WideChar* path, std::uint32_t attributes) noexcept;
// Succeeds when the path exists and is not a directory; otherwise
// rc::kFileNotFound.
ResultCode ExpectFile(const WideChar* path) noexcept;
// Succeeds when the path is a directory; otherwise rc::kPathNotFound.
ResultCode ExpectDirectory(const WideChar* path) noexcept;
// One new directory; fails when it exists; parents are not created.
ResultCode CreateDirectoryAt(const WideChar* path) noexcept;

// 100-nanosecond units since 1601 (UTC).
struct FileTimes {
    std::uint64_t creation = 0;
    std::uint64_t lastAccess = 0;
    std::uint64_t lastWrite = 0;
};
ResultCode QueryFileTimes(const WideChar* path, FileTimes& times) noexcept;

// What tells one state of a file from another without reading it: its
// identity (device and file number; zero where the system gives none by
// path), size, last-write time and change time. The change time moves with
// every write, every change of the other times and every rename onto the
// path, and no caller can set it. Times as above.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t fileId = 0;
    std::uint64_t size = 0;
    std::uint64_t lastWrite = 0;
    std::uint64_t change = 0;

    bool operator==(const FileStamp& other) const noexcept {
        return device == other.device && fileId == other.fileId && size == other.size &&
               lastWrite == other.lastWrite && change == other.change;
    }
    bool operator!=(const FileStamp& other) const noexcept { return !(*this == other); }
};
// By path, without opening the file (a link is followed).
ResultCode QueryFileStamp(const WideChar* path, FileStamp& stamp) noexcept;
// Sets the last-write time only; the file system may round it to its own tick.
ResultCode SetFileWriteTime(const WideChar* path, std::uint64_t lastWrite) noexcept;
// The same through a file this process holds open (the time needs write
// access), without another open of its path. The identity is zero on Windows,
// as by path.
ResultCode QueryOpenFileStamp(const FileStream& file, FileStamp& stamp) noexcept;
ResultCode SetOpenFileWriteTime(const FileStream& file, std::uint64_t lastWrite) noexcept;

// Deletes a file (or an empty directory). With clearAttributes the attributes
// are first reset to 0x80, so that a read-only file can be deleted.
ResultCode DeleteFileAt(const WideChar* path, bool clearAttributes) noexcept;

constexpr std::size_t kFindNameUnits = 260;
struct FindEntry {
    std::uint32_t attributes = 0;
    std::uint64_t creation = 0;
    std::uint64_t lastAccess = 0;
    std::uint64_t lastWrite = 0;
    std::uint64_t size = 0;
    WideChar longName[kFindNameUnits] = {};
    WideChar shortName[14] = {};  // empty where the system keeps no short name
};

// The open directory behind a lookup; CloseFind releases it, and so does the
// destructor.
class FindHandle {
public:
    bool IsOpen() const noexcept { return native_.IsValid(); }

private:
    friend ResultCode FindFirstEntry(const WideChar*, FindEntry&, FindHandle&) noexcept;
    friend void CloseFind(FindHandle&) noexcept;
    // The open listing (a directory handle, or a DIR* on POSIX systems);
    // closing is the platform half's.
    struct ListingTraits {
        static std::intptr_t InvalidValue() noexcept { return -1; }
        static ResultCode Free(std::intptr_t listing) noexcept;
    };
    ScopedGeneric<std::intptr_t, ListingTraits> native_;
};

// A pattern path such as dir\name or dir\*.* ("*" and "?" are wildcards;
// exactly "*.*" is searched as "*"). An empty file part gives
// rc::kPathNotFound; a missing directory rc::kPathNotFound; no matching entry
// rc::kFileNotFound; a DOS device name rc::kNotSupported.
ResultCode FindFirstEntry(const WideChar* pattern, FindEntry& entry, FindHandle& handle) noexcept;
void CloseFind(FindHandle& handle) noexcept;

// A lookup pattern taken apart: the directory to list ("." when the pattern
// names none) and the file part to match, where exactly "*.*" becomes "*".
// With `colonEndsDirectory` a ":" ends the directory part as a separator
// does (drive-relative names). An empty file part gives rc::kPathNotFound.
struct FindPattern {
    WideString directory;
    const WideChar* filePart = nullptr;
    std::size_t fileLength = 0;
};
ResultCode SplitFindPattern(const WideChar* pattern, bool colonEndsDirectory, FindPattern& parts) noexcept;

// Matches a name against a pattern with "*" and "?" (the portable matcher the
// POSIX lookup uses; case-sensitive).
bool MatchesWildcard(const WideChar* pattern, std::size_t patternLength, const WideChar* name,
                     std::size_t nameLength) noexcept;

}  // namespace qor
