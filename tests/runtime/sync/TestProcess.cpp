#include "runtime/sync/TestProcess.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace qor::test {

std::string UniqueName(const char* what) {
    static std::atomic<unsigned> counter{0};
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return std::string("qor-test-") + what + "-" + std::to_string(CurrentProcessId()) + "-" +
           std::to_string(static_cast<unsigned long long>(now) & 0xFFFFFFu) + "-" + std::to_string(counter++);
}

bool FileExists(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

void RemoveFile(const std::string& path) { std::remove(path.c_str()); }

void CreateFileMarker(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f != nullptr) std::fclose(f);
}

void SleepForMilliseconds(std::uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace qor::test
