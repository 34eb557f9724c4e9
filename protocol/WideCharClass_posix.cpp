#include "protocol/WideCharClass.h"

#include <locale.h>
#include <wctype.h>

namespace qor {

namespace {

// The "C" locale object; created once and kept for the life of the process.
locale_t DefaultLocale() noexcept {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

}  // namespace

bool IsWideAlnum(WideChar unit) noexcept {
    const locale_t locale = DefaultLocale();
    // Without a locale object, answer as the "C" locale does: ASCII only.
    if (locale == static_cast<locale_t>(0)) {
        return (unit >= u'0' && unit <= u'9') || (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z');
    }
    return iswalnum_l(static_cast<wint_t>(unit), locale) != 0;
}

}  // namespace qor
