#include "runtime/strings/CaseMapping.h"

#include <locale.h>
#include <wctype.h>

namespace qor {

namespace {

// The "C" locale maps only ASCII; the library never sets a locale, so it asks
// a C.UTF-8 locale object for the full case table. Made once, never freed.
locale_t CaseLocale() noexcept {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

WideChar UpcaseUnit(WideChar unit) noexcept {
    if (unit < 0x80) return (unit >= u'a' && unit <= u'z') ? static_cast<WideChar>(unit - 0x20) : unit;
    if (unit >= 0xD800 && unit <= 0xDFFF) return unit;
    const locale_t locale = CaseLocale();
    const wint_t upper = locale ? towupper_l(unit, locale) : towupper(unit);
    return upper <= 0xFFFF ? static_cast<WideChar>(upper) : unit;
}

ResultCode UpcaseUnits(const WideChar* text, std::size_t count, WideChar* out) noexcept {
    for (std::size_t i = 0; i < count; ++i) out[i] = UpcaseUnit(text[i]);
    return rc::kOk;
}

}  // namespace qor
