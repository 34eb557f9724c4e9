// The library's percent-encoding of free texts that enter a report.
#pragma once

#include <cstddef>

#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"

namespace qor {

// Encodes each UTF-16 unit of `text` (`count` units, or up to the first zero
// with kToTerminator; null is empty) into `out`, replacing its contents:
// - A-Z, a-z and 0-9 stay as they are;
// - a unit beyond ASCII stays when it is a Unicode letter or decimal digit
//   (see WideCharClass.h): U+00E9 stays on both targets, U+00A0 becomes %A0;
// - every other unit becomes "%" and its low 8 bits in uppercase hexadecimal
//   without leading zeros: a space %20, a tab %9, U+2013 %13.
// The receiving server decodes exactly this form, so it must not change.
// Returns 0, or rc::kOutOfMemory when the output cannot grow (`out` is then
// unchanged).
ResultCode UrlEncodeText(WideString& out, const WideChar* text, std::size_t count = kToTerminator) noexcept;
inline ResultCode UrlEncodeText(WideString& out, const WideString& text) noexcept {
    return UrlEncodeText(out, text.Text(), text.Length());
}

}  // namespace qor
