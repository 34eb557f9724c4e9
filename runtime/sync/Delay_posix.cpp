#include "runtime/sync/Delay.h"

#include <sched.h>
#include <time.h>

#include <cerrno>

namespace qor {

void YieldProcessorTime() noexcept { sched_yield(); }

void SleepMilliseconds(std::uint32_t milliseconds) noexcept {
    timespec rest{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

}  // namespace qor
