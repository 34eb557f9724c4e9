#include "state/StateFileIo.h"

#include "runtime/security/SecurityDescription.h"
#include "runtime/streams/FileOperations.h"
#include "state/StateFileLocation.h"

namespace qor {

ResultCode OpenStateFile(FileStream& file, const WideString& path, bool applyAccessList, StateFileMode mode) noexcept {
    // Built on every open: it protects a file this open creates and repairs
    // one that the process may not open.
    SecurityDescription security;
    ResultCode r = BuildStateFileSecurity(security);
    if (r < 0) return r;
    const FileAccess access = mode == StateFileMode::Read ? FileAccess::Read : FileAccess::Write;
    const SecurityDescription* forNewFile = applyAccessList ? &security : nullptr;
    r = OpenFileStream(forNewFile, file, path.Text(), FileDisposition::OpenAlways, access, FileShare::Read);
    if (r != rc::kAccessDenied) return r;

    NamedObject object;
    object.kind = NamedObjectKind::File;
    object.path = path.Text();
    const ResultCode repair = ApplyToNamedObject(security, object);
    // A failed repair ends a save; a load only reports the second open.
    if (repair < 0 && mode == StateFileMode::Write) return repair;
    return OpenFileStream(forNewFile, file, path.Text(), FileDisposition::OpenAlways, access, FileShare::Read);
}

ResultCode OpenStateFileForComparison(FileStream& file, const WideString& path) noexcept {
    return OpenFileStream(nullptr, file, path.Text(), FileDisposition::OpenExisting, FileAccess::Read,
                          FileShare::Read | FileShare::Write);
}

ResultCode ReadStateFileWriteTime(const WideString& path, std::uint64_t& time) noexcept {
    FileTimes times;
    ResultCode r = QueryFileTimes(path.Text(), times);
    if (r < 0) return r;
    time = times.lastWrite;
    return r;
}

namespace {

class FileSystemTimes final : public StateFileTimes {
public:
    ResultCode Read(const WideString& path, std::uint64_t& time) noexcept override {
        return ReadStateFileWriteTime(path, time);
    }
    ResultCode Set(const WideString& path, std::uint64_t time) noexcept override {
        return SetFileWriteTime(path.Text(), time);
    }
    ResultCode ReadTimeAndStamp(const WideString& path, std::uint64_t& time, FileStamp& stamp) noexcept override {
        const ResultCode r = QueryFileStamp(path.Text(), stamp);
        if (r >= 0) time = stamp.lastWrite;
        return r;
    }
    ResultCode ReadOpen(const FileStream& file, const WideString&, std::uint64_t& time,
                        FileStamp& stamp) noexcept override {
        const ResultCode r = QueryOpenFileStamp(file, stamp);
        if (r >= 0) time = stamp.lastWrite;
        return r;
    }
    ResultCode SetOpen(const FileStream& file, const WideString&, std::uint64_t time) noexcept override {
        return SetOpenFileWriteTime(file, time);
    }
};

}  // namespace

StateFileTimes& FileSystemStateFileTimes() noexcept {
    static FileSystemTimes times;
    return times;
}

}  // namespace qor
