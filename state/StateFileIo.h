// How the state store reaches its file: the open with the state file's access
// list and the repair of a file it may not open, and the last-write time.
#pragma once

#include <cstdint>

#include "runtime/errors/ResultCode.h"
#include "runtime/streams/FileOperations.h"
#include "runtime/streams/FileStream.h"
#include "runtime/strings/WideString.h"

namespace qor {

enum class StateFileMode {
    Read,   // read access; others may read but not write
    Write,  // write access; others may read but not write
};

// Opens the file, creating it when missing (with the state file's access list
// as its security when applyAccessList is set). When the open is denied, the
// access list is written onto the existing file and the open is tried once
// more. A failure to build the access list ends the open; so does a failed
// repair when writing (when reading, only the second open's result counts).
ResultCode OpenStateFile(FileStream& file, const WideString& path, bool applyAccessList, StateFileMode mode) noexcept;

// Opens an existing file for reading while others may read and write it; for
// comparing its content with what this process wrote. Never creates it.
ResultCode OpenStateFileForComparison(FileStream& file, const WideString& path) noexcept;

// The raw last-write time the file system reports for the file.
ResultCode ReadStateFileWriteTime(const WideString& path, std::uint64_t& time) noexcept;

// Where the state store takes its file's last-write times from and how it
// sets one. The file system's own by default; a test substitutes a coarser
// clock to stand for file systems whose times have whole seconds only.
class StateFileTimes {
public:
    virtual ~StateFileTimes() = default;
    virtual ResultCode Read(const WideString& path, std::uint64_t& time) noexcept = 0;
    // The file system may round the time to its own tick.
    virtual ResultCode Set(const WideString& path, std::uint64_t time) noexcept = 0;
    // The file's stamp (QueryFileStamp), with times of the same clock.
    virtual ResultCode ReadStamp(const WideString& path, FileStamp& stamp) noexcept {
        return QueryFileStamp(path.Text(), stamp);
    }
    // Both at once: the file system's own times take them from one query.
    virtual ResultCode ReadTimeAndStamp(const WideString& path, std::uint64_t& time, FileStamp& stamp) noexcept {
        const ResultCode r = Read(path, time);
        return r < 0 ? r : ReadStamp(path, stamp);
    }
    // The same through the file a save holds open, and the time set through
    // it: the file system's own times need no other open of the path then.
    virtual ResultCode ReadOpen(const FileStream& /*file*/, const WideString& path, std::uint64_t& time,
                                FileStamp& stamp) noexcept {
        return ReadTimeAndStamp(path, time, stamp);
    }
    virtual ResultCode SetOpen(const FileStream& /*file*/, const WideString& path, std::uint64_t time) noexcept {
        return Set(path, time);
    }
};

// The file system's times (ReadStateFileWriteTime and SetFileWriteTime).
StateFileTimes& FileSystemStateFileTimes() noexcept;

}  // namespace qor
