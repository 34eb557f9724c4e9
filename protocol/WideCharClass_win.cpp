#include "protocol/WideCharClass.h"

#include <wctype.h>

namespace qor {

bool IsWideAlnum(WideChar unit) noexcept { return iswalnum(static_cast<wint_t>(unit)) != 0; }

}  // namespace qor
