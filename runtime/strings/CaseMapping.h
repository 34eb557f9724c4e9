// Upper-case mapping of single UTF-16 units through the system's case table.
// Windows: the table of the running system (RtlUpcaseUnicodeChar /
// RtlUpcaseUnicodeString). Linux: towupper of the C.UTF-8 locale, for the
// Basic Multilingual Plane; surrogate units and units whose upper case lies
// outside the plane stay as they are.
#pragma once

#include <cstddef>

#include "runtime/strings/BasicText.h"

namespace qor {

WideChar UpcaseUnit(WideChar unit) noexcept;
// Upper-cases count units of text into out (which may be text itself).
ResultCode UpcaseUnits(const WideChar* text, std::size_t count, WideChar* out) noexcept;

}  // namespace qor
