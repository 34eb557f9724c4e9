#include "server/ingest/UiBatch.h"

#include <cstdint>

namespace qor::server {

namespace {

std::uint64_t LittleEndian(std::string_view bytes, std::size_t at, std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return value;
}

}  // namespace

bool DecodeUiBatch(std::string_view body, std::vector<UiAction>& out) {
    out.clear();
    if (body.size() < 2) return false;
    const std::size_t count = static_cast<std::size_t>(LittleEndian(body, 0, 2));
    if (body.size() != 2 + count * 10) return false;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 2 + i * 10;
        UiAction action;
        action.actionId = static_cast<std::uint16_t>(LittleEndian(body, at, 2));
        action.epochMilliseconds = static_cast<std::int64_t>(LittleEndian(body, at + 2, 8));
        out.push_back(action);
    }
    return true;
}

}  // namespace qor::server
