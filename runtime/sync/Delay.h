// Giving up the processor between attempts of the spin locks.
#pragma once

#include <cstdint>

namespace qor {

// Lets another ready thread run (a sleep of zero length).
void YieldProcessorTime() noexcept;
// Sleeps for the given number of milliseconds (not alertable).
void SleepMilliseconds(std::uint32_t milliseconds) noexcept;

}  // namespace qor
