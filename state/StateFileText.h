// The text of the state file: the lines the writer produces and the form of
// attribute values in them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"
#include "state/StateMaps.h"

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

// Each appends lines of the file, every one ending in CR LF, in the ANSI code
// page: the declaration and <ROOT>; the USAGE line; one row's line with its
// count; one UI action's line; </ROOT>. A whole file is these in that order,
// the rows and actions in map order.
ResultCode AppendOpeningLines(ByteString& out) noexcept;
ResultCode AppendUsageLine(ByteString& out, std::uint64_t nextConnection, std::int64_t delay,
                           std::uint64_t nextUiConnection, std::int64_t uiDelay) noexcept;
ResultCode AppendRegularMessageLine(ByteString& out, const RegularMessageRow& row, std::int32_t count) noexcept;
ResultCode AppendUiActionLine(ByteString& out, std::int64_t epoch, std::int16_t actionId) noexcept;
ResultCode AppendClosingLine(ByteString& out) noexcept;

}  // namespace qor
