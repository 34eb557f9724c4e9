// The installation GUID: a name derived from the Windows installation, the
// same in every product that shares the machine identifier's stores. It names
// the registry key and the data file of the identifier.
#pragma once

#include <cstdint>

#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"

namespace qor {

// The MD5 of the products' shared derivation text followed by the system's
// install date in decimal (nothing when the date's key did not open), as 36
// upper-case characters with hyphens after the 8th, 12th, 16th and 20th
// digit. Throws QorException when the digest cannot be formed.
WideString InstallationGuidFor(const std::uint32_t* installDate);

// Reads "InstallDate" of the running system (the 64-bit registry view, 0 when
// the value is missing or unreadable) and derives the GUID from it.
WideString DeriveInstallationGuid();

}  // namespace qor
