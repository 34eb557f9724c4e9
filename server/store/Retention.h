// Retention: raw rows received before a day boundary are folded into daily
// aggregates (per day, machine and the values the summaries group by) and
// deleted, in one transaction. The views report_days, event_days, ui_days
// and activity_days read raw rows and aggregates alike, so every count and
// sum over them stays as it was. Pruned: the raw texts (raw_query,
// descriptions), the expiry flags and the exact times.
#pragma once

#include <cstdint>

#include "server/store/Database.h"

namespace qor::server {

struct PruneCounts {
    std::int64_t reports = 0;
    std::int64_t events = 0;
    std::int64_t uiActions = 0;
};

// The first millisecond kept: the start of the day `days` days before the
// day of `nowMs`.
std::int64_t RetentionCutoff(std::int64_t nowMs, unsigned days);

// Folds and deletes every raw row received before `cutoffMs`.
bool PruneBefore(Database& db, std::int64_t cutoffMs, PruneCounts& counts, std::string& error);

}  // namespace qor::server
