#include "protocol/WideCharClass.h"

#include <locale.h>
#include <wctype.h>

namespace qor {

namespace {

// The C.UTF-8 locale object; created once and kept for the life of the process.
locale_t UnicodeLocale() noexcept {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

}  // namespace

bool IsWideAlnum(WideChar unit) noexcept {
    if (unit >= 0xD800 && unit <= 0xDFFF) return false;  // half a character is no letter
    const locale_t locale = UnicodeLocale();
    // Without the locale object, answer as the "C" locale does: ASCII only.
    if (locale == static_cast<locale_t>(0)) {
        return (unit >= u'0' && unit <= u'9') || (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z');
    }
    return iswalnum_l(static_cast<wint_t>(unit), locale) != 0;
}

}  // namespace qor
