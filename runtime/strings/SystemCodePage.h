// The system's own ANSI and OEM conversions, one half per platform. Same
// contract as DecodeBytes / EncodeText; `count` is an exact count here.
#pragma once

#include <cstddef>

#include "runtime/strings/BasicText.h"

namespace qor {

enum class SystemCodePage { Ansi, Oem };

// The system's counted strings hold at most 0xFFFF bytes, so conversions go
// in chunks: at most 32766 bytes of code-page text, or 32766 UTF-16 units.
constexpr std::size_t kMaxChunkBytes = 32766;
constexpr std::size_t kMaxChunkUnits = 32766;

// Length of the next chunk of UTF-16 text to encode: at most kMaxChunkUnits,
// one less when the text goes on and the last unit of the chunk is a high
// surrogate, so that a surrogate pair never straddles two chunks.
std::size_t NextEncodeChunk(const WideChar* text, std::size_t remaining) noexcept;

// UTF-8 in which every unpaired surrogate becomes U+FFFD, the replacement
// character, as the system's conversion to a code page does for what the
// code page cannot hold. Same contract as EncodeText.
ResultCode EncodeUtf8Replacing(const WideChar* text, std::size_t count, char* out, std::size_t capacity,
                               std::size_t* written, std::size_t* needed) noexcept;

ResultCode SystemDecode(SystemCodePage page, const char* bytes, std::size_t count, WideChar* out, std::size_t capacity,
                        std::size_t* written, std::size_t* needed) noexcept;
ResultCode SystemEncode(SystemCodePage page, const WideChar* text, std::size_t count, char* out, std::size_t capacity,
                        std::size_t* written, std::size_t* needed) noexcept;

}  // namespace qor
