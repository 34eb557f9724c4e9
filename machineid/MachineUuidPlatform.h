// The platform half of the identifier fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machineid/MachineUuid.h"

namespace qor {

// The system's own identifier allocator. Leaves `fields` all zero (and
// succeeds) where there is none, or where it answered without delivering
// anything: a real allocator never hands out the time 0.
ResultCode QuerySystemUuidFields(UuidFields& fields) noexcept;
// The current time in 100-ns units since 1582-10-15.
ResultCode ReadUuidClock(std::uint64_t& time) noexcept;
// Bytes from the system's cryptographic random generator.
ResultCode FillRandomBytes(void* buffer, std::size_t length) noexcept;

}  // namespace qor
