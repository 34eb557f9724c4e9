// The host's texts and the library's: the copying rule of the narrow getters
// (the engine's text in the ANSI code page, copied into a buffer that the
// host owns), and the ANSI round trip of the report texts.
#pragma once

#include <cstdint>

#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"

namespace qor {

// The ANSI form of a text, made under the export lock before the copy.
ResultCode ToAnsiForCaller(const WideString& text, ByteString& out) noexcept;

// A report text of the host as the reports use it: converted to the ANSI
// code page and back, so that what the code page cannot hold arrives as its
// replacement character. A null text gives rc::kInvalidParameter.
ResultCode ReportTextFromCaller(const WideChar* text, WideString& out) noexcept;

// With n the length of `text` in bytes: `requiredSize` (when not null) receives
// n + 1 whatever the buffer size; a `bufferSize` below n + 1 gives
// rc::kBufferTooSmall and leaves the buffer untouched; otherwise the n bytes
// and a zero byte are copied and the result is 0. A null buffer that claims
// room gives rc::kInvalidParameter instead of a fault.
ResultCode CopyToCallerBuffer(const ByteString& text, char* buffer, std::uint32_t bufferSize,
                              std::uint32_t* requiredSize) noexcept;

}  // namespace qor
