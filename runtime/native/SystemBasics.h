// The system's page size, allocation granularity and processor count, read
// once at start-up.
#pragma once

#include <cstdint>

#include "runtime/errors/ResultCode.h"

namespace qor {

struct SystemBasics {
    std::uint32_t pageSize = 0;
    std::uint32_t allocationGranularity = 0;
    std::uint32_t processorCount = 0;
};

// Reads the values the first time; later calls change nothing.
ResultCode ReadSystemBasics() noexcept;
// All zero until read.
const SystemBasics& GetSystemBasics() noexcept;

}  // namespace qor
