// The text of the state file: the lines the writer produces and the form of
// attribute values in them.
#pragma once

#include <cstddef>

#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"

namespace qor {

// Appends `length` units of `value` as the content of a double-quoted
// attribute. Characters outside ASCII, the characters & < > " and the line
// characters TAB, LF and CR are written as hexadecimal character references
// with upper-case digits (&#xE9;; a surrogate pair as one reference to its
// code point), so the file stays plain ASCII and an XML reader gives the
// value back unchanged. Units that XML cannot carry at all (other control
// characters, unpaired surrogates, U+FFFE and U+FFFF) are written as "?",
// as a code-page conversion would, so the file stays readable. Other ASCII
// characters are copied unchanged.
ResultCode AppendAttributeValue(WideString& out, const WideChar* value, std::size_t length) noexcept;

// True when AppendAttributeValue would copy the value unchanged.
bool IsPlainAttributeValue(const WideChar* value, std::size_t length) noexcept;

}  // namespace qor
