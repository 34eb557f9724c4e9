// CRC-32 as used by zip and zlib: reflected polynomial 0xEDB88320, start value
// 0xFFFFFFFF, result complemented.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qor {

// Continues a CRC over more bytes: pass 0 to start, and the previous result to
// go on (Crc32Update(Crc32Update(0, a), b) equals the CRC of a followed by b).
std::uint32_t Crc32Update(std::uint32_t crc, const void* data, std::size_t length) noexcept;

inline std::uint32_t Crc32OfBytes(const void* data, std::size_t length) noexcept {
    return Crc32Update(0, data, length);
}

}  // namespace qor
