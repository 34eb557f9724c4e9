// Byte encodings and the conversions between them and UTF-16.
//
// ANSI and OEM are the system's code pages on Windows (converted by the
// system in chunks that fit its 16-bit counted strings). On Linux there are
// no such code pages: ANSI and OEM are both UTF-8 there, so encoding 1
// decodes UTF-8 and encodes ISO-8859-1.
//
// Every conversion checks its input: malformed UTF-8, UTF-7 or UTF-16
// (unpaired surrogates, an odd UTF-16 byte count) gives
// rc::kInvalidData; an encoding number outside the enumeration gives
// rc::kNotAvailable. Encoding to ANSI or OEM is the exception: as
// for any character the code page cannot hold, an unpaired surrogate becomes
// the code page's replacement character there, on both platforms.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/strings/BasicText.h"

namespace qor {

enum class TextEncoding : std::uint32_t {
    Ansi = 0,        // system ANSI code page both ways
    AnsiLatin1 = 1,  // decodes with the ANSI code page, encodes as ISO-8859-1
    Oem = 2,         // system OEM code page both ways
    Utf7 = 3,
    Utf8 = 4,
    Utf16 = 5,  // UTF-16 little-endian, copied unchanged
};

// Bytes (count or kToTerminator) to UTF-16: measures, sets the length, converts.
ResultCode BytesToWide(const char* bytes, std::size_t count, TextEncoding encoding, WideString& out) noexcept;
// UTF-16 (count or kToTerminator) to bytes: measures, sets the length, converts.
ResultCode WideToBytes(const WideChar* text, std::size_t count, TextEncoding encoding, ByteString& out) noexcept;

// The lower-level pair. With a null output they only measure. `written`
// receives the units or bytes written (or needed when measuring); on a short
// buffer the result is kInsufficientBuffer and `needed` (when not null)
// receives the size needed with the terminator counted. Neither writes a
// terminator unless the text itself holds one.
ResultCode DecodeBytes(const char* bytes, std::size_t count, TextEncoding encoding, WideChar* out, std::size_t capacity,
                       std::size_t* written, std::size_t* needed) noexcept;
ResultCode EncodeText(const WideChar* text, std::size_t count, TextEncoding encoding, char* out, std::size_t capacity,
                      std::size_t* written, std::size_t* needed) noexcept;

// Byte text in one encoding to another, through a temporary UTF-16 buffer.
ResultCode ConvertBytes(const char* bytes, std::size_t count, TextEncoding from, TextEncoding to,
                        ByteString& out) noexcept;

// True for the values of the enumeration (0-5).
bool IsKnownEncoding(TextEncoding encoding) noexcept;

// Throwing forms for constructors: ANSI code page.
WideString WideFromAnsi(const char* bytes, std::size_t count = kToTerminator);
ByteString AnsiFromWide(const WideChar* text, std::size_t count = kToTerminator);

}  // namespace qor
