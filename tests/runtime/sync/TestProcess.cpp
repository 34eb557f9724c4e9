#include "runtime/sync/TestProcess.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace qor::test {

std::string UniqueName(const char* what) {
    static std::atomic<unsigned> counter{0};
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return std::string("qor-test-") + what + "-" + std::to_string(CurrentProcessId()) + "-" +
           std::to_string(static_cast<unsigned long long>(now) & 0xFFFFFFu) + "-" + std::to_string(counter++);
}

void SleepForMilliseconds(std::uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace qor::test
