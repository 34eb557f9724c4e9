// The UI-action batch of a POST body: the count as 16 bits, then per action
// its id (16 bits) and its time in milliseconds since 1970 (64 bits), all
// little-endian. So a batch holds at most 65,535 actions.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "server/ingest/Report.h"

namespace qor::server {

inline constexpr std::size_t kUiBatchMaxBytes = 2 + 65535u * 10u;

// False when the body's length does not match its count.
bool DecodeUiBatch(std::string_view body, std::vector<UiAction>& out);

}  // namespace qor::server
