// One request of the library, decoded: what the store keeps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qor::server {

enum class ReportKind { Regular, Event, UiBatch };

const char* KindName(ReportKind kind);

struct UiAction {
    std::uint16_t actionId = 0;
    std::int64_t epochMilliseconds = 0;  // since 1970, UTC
};

struct Report {
    ReportKind kind = ReportKind::Regular;
    std::string protocolVersion;  // "v"
    std::string product;          // "pid", decoded to UTF-8
    std::string version;          // "pv"
    std::string machine;          // "mid", as sent
    std::optional<std::int32_t> licence;
    std::string components;
    std::string os;
    std::string model;
    std::string marketingId;
    std::int32_t action = 0;
    std::string description;
    std::int32_t usage = 0;
    std::optional<bool> expired;  // "exp", when sent
    std::string rawQuery;         // the bytes of the Base64 block, as sent
    std::vector<UiAction> uiActions;
};

}  // namespace qor::server
