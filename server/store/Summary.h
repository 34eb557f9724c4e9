// The operator's overview: installations, active machines, reports by
// product and version (usage counts summed), events by action, UI actions
// by id, rejected requests by reason.
#pragma once

#include <cstdint>
#include <ostream>

#include "server/store/Database.h"

namespace qor::server {

bool PrintSummary(const Database& db, std::int64_t nowMs, std::ostream& out);

}  // namespace qor::server
