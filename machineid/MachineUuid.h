// Time-based 16-byte identifiers for machine-identity creation, masked with
// the library's fixed 16-byte value, and their text form.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"

namespace qor {

constexpr std::size_t kUuidSize = 16;

// What the system's identifier allocator hands out: a 60-bit time in 100-ns
// units, a clock sequence (14 bits are used) and a 6-byte node value.
struct UuidFields {
    std::uint64_t time;
    std::uint32_t sequence;
    std::uint8_t node[6];
};

// Fresh fields from the system's identifier allocator; where there is none, or
// it delivers nothing, from the clock with a per-process random clock sequence
// and node value. Each call gives a value no earlier call gave.
ResultCode AllocateUuidFields(UuidFields& fields) noexcept;

// Lays the fields out as a version-1 identifier, without the mask: bytes 0-3
// the low 32 bits of the time (most significant first), 4-5 bits 47-32, byte 6
// version 1 over bits 59-56, byte 7 bits 55-48, byte 8 the variant (binary 10)
// over bits 13-8 of the sequence, byte 9 its low byte, 10-15 the node.
void LayOutUuid(const UuidFields& fields, std::uint8_t uuid[kUuidSize]) noexcept;

// Fresh fields, laid out and XORed with the library's mask.
ResultCode GenerateMachineUuid(std::uint8_t uuid[kUuidSize]) noexcept;

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", lowercase, the bytes in storage
// order.
ResultCode UuidToText(const std::uint8_t uuid[kUuidSize], WideString& text) noexcept;

}  // namespace qor
