// Unsigned values as little-endian bytes, the byte order of the state
// file's UI batch, the stream values, the rollback record and the lock
// file's record, whatever the processor's own order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qor {

template <std::size_t Bytes, typename T>
constexpr void PutLittleEndian(unsigned char* out, T value) noexcept {
    static_assert(Bytes <= sizeof(std::uint64_t), "at most 8 bytes");
    for (std::size_t i = 0; i < Bytes; ++i)
        out[i] = static_cast<unsigned char>(static_cast<std::uint64_t>(value) >> (8 * i));
}

template <std::size_t Bytes>
constexpr std::uint64_t GetLittleEndian(const unsigned char* in) noexcept {
    static_assert(Bytes <= sizeof(std::uint64_t), "at most 8 bytes");
    std::uint64_t value = 0;
    for (std::size_t i = Bytes; i-- > 0;) value = (value << 8) | in[i];
    return value;
}

}  // namespace qor
