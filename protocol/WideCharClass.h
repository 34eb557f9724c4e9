// Letter-or-digit classification of one UTF-16 unit beyond ASCII: Unicode
// letters and decimal digits count, punctuation, symbols and spaces do not.
// The receiving server relies on such letters staying as they are.
//
// Windows: the C runtime's iswalnum, whose table is the same in every locale.
// Linux: iswalnum against a C.UTF-8 locale object (the "C" locale classifies
// only ASCII), so the same letters stay as on Windows. The library never sets
// a locale and asks its own locale object, so a host that changes its locale
// does not change the encoding. Only a system without the C.UTF-8 locale
// falls back to ASCII letters and digits, and then escapes U+00E9 as %E9.
#pragma once

#include "runtime/strings/BasicText.h"

namespace qor {

bool IsWideAlnum(WideChar unit) noexcept;

}  // namespace qor
