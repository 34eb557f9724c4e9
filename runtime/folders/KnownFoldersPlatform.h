// What the known folders take from the platform.
#pragma once

#include "runtime/strings/WideString.h"

namespace qor {

// The common data folder when neither the registry nor the environment
// names one; empty where the system always names it.
const WideChar* DefaultCommonDataFolder() noexcept;

}  // namespace qor
