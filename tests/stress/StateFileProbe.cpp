#include "stress/StateFileProbe.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "state/StateStore.h"

namespace qor::test {
namespace {

constexpr std::int64_t kOneDay = 24 * kOneHour;

WideString WidePath(const std::string& path) {
    WideString wide;
    for (const char c : path) (void)wide.AppendUnit(static_cast<WideChar>(static_cast<unsigned char>(c)));
    return wide;
}

}  // namespace

StateSummary ReadStateFile(const std::string& path) {
    StateStore store;
    StateSummary summary;
    summary.load = store.LoadStateFile(WidePath(path).Text());
    for (const auto& row : store.RegularMessages()) {
        summary.regularReports += row.second;
        ++summary.rows;
    }
    summary.uiActions = static_cast<std::int64_t>(store.UiActions().size());
    return summary;
}

ResultCode PrepareStateFile(const std::string& path) {
    StateStore store;
    ResultCode r = store.LoadStateFile(WidePath(path).Text());
    if (r < 0 && r != rc::kObjectNotFound) return r;
    store.SetUiDelay(kOneDay);
    store.SetNextUiConnection(0);
    return store.SaveStateFile();
}

ResultCode MakeScheduleDue(const std::string& path) {
    StateStore store;
    const ResultCode r = store.LoadStateFile(WidePath(path).Text());
    if (r < 0) return r;
    store.SetNextConnection(0);
    store.SetNextUiConnection(0);
    return store.SaveStateFile();
}

ScratchFolder::ScratchFolder(const std::string& purpose) {
    namespace fs = std::filesystem;
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const fs::path folder = fs::temp_directory_path() / ("qor-" + purpose + "-" + std::to_string(stamp));
    fs::create_directories(folder);
    path_ = folder.string();
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::string ScratchFolder::File(const std::string& name) const {
    return (std::filesystem::path(path_) / name).string();
}

}  // namespace qor::test
