// The state file's times as a file system with a one-second clock reports
// them: the file system's own, cut to whole seconds. Many saves then share a
// last-write time and change time, as on such file systems.
#pragma once

#include "state/StateFileIo.h"

namespace qor::test {

class WholeSecondTimes final : public StateFileTimes {
public:
    static constexpr std::uint64_t kSecond = 10000000;

    ResultCode Read(const WideString& path, std::uint64_t& time) noexcept override {
        const ResultCode r = FileSystemStateFileTimes().Read(path, time);
        time -= time % kSecond;
        return r;
    }
    ResultCode Set(const WideString& path, std::uint64_t time) noexcept override {
        return FileSystemStateFileTimes().Set(path, time - time % kSecond);
    }
    // The change time has whole seconds too.
    ResultCode ReadStamp(const WideString& path, FileStamp& stamp) noexcept override {
        const ResultCode r = FileSystemStateFileTimes().ReadStamp(path, stamp);
        stamp.lastWrite -= stamp.lastWrite % kSecond;
        stamp.change -= stamp.change % kSecond;
        return r;
    }
};

}  // namespace qor::test
