#include "runtime/crypto/Crc32.h"

#include "runtime/errors/AssertFailed.h"

namespace qor {
namespace {

// entry[0] is the usual byte table; entry[k] advances a byte's remainder by
// k more zero bytes, so that four bytes are taken in one step.
struct Crc32Tables {
    std::uint32_t entry[4][256];
};

constexpr Crc32Tables MakeTables() {
    Crc32Tables tables{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables.entry[0][n] = c;
    }
    for (int k = 1; k < 4; ++k)
        for (std::uint32_t n = 0; n < 256; ++n) {
            const std::uint32_t previous = tables.entry[k - 1][n];
            tables.entry[k][n] = (previous >> 8) ^ tables.entry[0][previous & 0xFF];
        }
    return tables;
}

constexpr Crc32Tables kTables = MakeTables();

}  // namespace

std::uint32_t Crc32Update(std::uint32_t crc, const void* data, std::size_t length) noexcept {
    if (length == 0) return crc;
    QOR_CHECK(data != nullptr);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const auto& t = kTables.entry;
    std::uint32_t value = ~crc;
    for (; length >= 4; bytes += 4, length -= 4) {
        value ^= static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                 static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
        value = t[3][value & 0xFF] ^ t[2][(value >> 8) & 0xFF] ^ t[1][(value >> 16) & 0xFF] ^ t[0][value >> 24];
    }
    for (; length > 0; ++bytes, --length) value = (value >> 8) ^ t[0][(value ^ *bytes) & 0xFF];
    return ~value;
}

}  // namespace qor
