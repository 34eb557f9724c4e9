// The reliability programs read and prepare the shared state file with the
// library's own state store, outside every host.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/errors/ResultCode.h"

namespace qor::test {

struct StateSummary {
    ResultCode load = 0;              // LoadStateFile's result
    std::int64_t regularReports = 0;  // element counts summed over the rows
    std::int64_t rows = 0;
    std::int64_t uiActions = 0;
};

StateSummary ReadStateFile(const std::string& path);

// A state file whose UI actions are switched on (UI delay one day), so that
// the hosts' first UI actions are recorded without waiting for an answer.
ResultCode PrepareStateFile(const std::string& path);

// Makes both due times lie in the past, as if the day had passed: the next
// worker to start sends everything queued at once. No host may run.
ResultCode MakeScheduleDue(const std::string& path);

// A folder of its own below the system's temporary folder, removed with the
// object.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& purpose);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const;

private:
    std::string path_;
};

}  // namespace qor::test
