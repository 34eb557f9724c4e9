// The SIDs of the process token, supplied by the platform half.
#pragma once

#include "runtime/security/SecurityDescription.h"

namespace qor {

// The token's user (primaryGroup false) or primary group, with its type set
// to 62 or 63.
ResultCode QueryTokenSid(bool primaryGroup, SidEntry& out) noexcept;

}  // namespace qor
