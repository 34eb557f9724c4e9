#include "runtime/sync/Delay.h"

#include "runtime/native/NativeSync_win.h"

namespace qor {

void YieldProcessorTime() noexcept {
    LARGE_INTEGER none;
    none.QuadPart = 0;
    ZwDelayExecution(FALSE, &none);
}

void SleepMilliseconds(std::uint32_t milliseconds) noexcept {
    LARGE_INTEGER interval = native::RelativeInterval(milliseconds);
    ZwDelayExecution(FALSE, &interval);
}

}  // namespace qor
