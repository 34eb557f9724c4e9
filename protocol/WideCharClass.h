// Letter-or-digit classification of one UTF-16 unit beyond ASCII, as the
// platform's C library answers it (iswalnum in the default locale).
//
// Windows: the C runtime's iswalnum, whose table is the same in every locale;
// it counts many letters beyond ASCII (U+00E9 is a letter).
// Linux: iswalnum in the "C" locale, which classifies only ASCII, so every
// unit beyond ASCII is "not a letter or digit" (U+00E9 is percent-encoded as
// %E9). The library never sets a locale, and it asks the "C" locale object
// explicitly, so a host that changes its own locale does not change the
// encoding.
#pragma once

#include "runtime/strings/BasicText.h"

namespace qor {

bool IsWideAlnum(WideChar unit) noexcept;

}  // namespace qor
