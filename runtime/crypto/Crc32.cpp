#include "runtime/crypto/Crc32.h"

#include "runtime/errors/AssertFailed.h"

namespace qor {
namespace {

struct Crc32Table {
    std::uint32_t entry[256];
};

constexpr Crc32Table MakeTable() {
    Crc32Table table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table.entry[n] = c;
    }
    return table;
}

constexpr Crc32Table kTable = MakeTable();

}  // namespace

std::uint32_t Crc32Update(std::uint32_t crc, const void* data, std::size_t length) noexcept {
    if (length == 0) return crc;
    QOR_CHECK(data != nullptr);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::uint32_t value = ~crc;
    for (std::size_t i = 0; i < length; ++i) value = (value >> 8) ^ kTable.entry[(value ^ bytes[i]) & 0xFF];
    return ~value;
}

}  // namespace qor
