// The library's own printf-style formatter. Two engines share one set of
// rules: the wide engine writes UTF-16 units, the byte engine writes 8-bit
// units in a TextEncoding. Output never overruns its target: a full target
// ends the call with rc::kInsufficientBuffer, and the growing entry points
// retry with more room.
//
// Arguments are read with the C++ types a caller passes: int for 32-bit
// values, long long for 64-bit ones (I64, ll), double for e/f/g, and pointers
// for texts, counted texts and %p (a pointer-sized value). The z and I sizes
// read a size_t, which is 32 bits on the 32-bit target.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "runtime/errors/ResultCode.h"
#include "runtime/strings/FixedText.h"
#include "runtime/strings/TextEncoding.h"
#include "runtime/strings/WideString.h"

namespace qor {

// Size codes, in the order they are recognised after the precision.
enum FormatSize : std::int32_t {
    kSizeNone = 0,
    kSizeWide = 1,      // "w": texts are UTF-16; integers write nothing
    kSizeByte = 2,      // "hh"
    kSizeShort = 3,     // "h": 16-bit integers, 8-bit texts
    kSizeLong = 4,      // "l": 32-bit integers, UTF-16 texts
    kSizePtr = 5,       // "I", "z": size_t
    kSizeI32 = 6,       // "I32"
    kSizeI64 = 7,       // "I64"
    kSizeLongLong = 8,  // "ll"
};

// One conversion as read from the format.
struct FormatSpec {
    std::uint8_t leftJustify = 0;
    std::uint8_t plus = 0;
    std::uint8_t signedExponent = 0;  // floating point: the exponent shows its sign
    std::uint8_t zeroPad = 0;
    std::uint8_t space = 0;
    std::uint8_t alternate = 0;
    std::uint8_t uppercase = 0;  // X, E, G
    std::uint8_t precisionGiven = 0;
    std::uint32_t width = 0;
    std::uint32_t precision = 0;
    std::int32_t size = kSizeNone;
    std::uint8_t widthFromArguments = 0;
    std::uint8_t precisionFromArguments = 0;
    std::uint8_t conversion = 0;
};

// Counted texts for %Z (8-bit) and %wZ (UTF-16): the length is in bytes and
// need not be followed by a zero.
struct CountedByteText {
    std::uint16_t length;
    std::uint16_t maximumLength;
    const char* buffer;
};
struct CountedWideText {
    std::uint16_t length;
    std::uint16_t maximumLength;
    const WideChar* buffer;
};

// The engines. Each writes at most `capacity` units to `out`, no terminator,
// and reports in `written` how many it wrote, also when it stops because the
// output is full. The wide engine reads 8-bit text arguments in
// `byteArguments`; the byte engine writes in `output` and converts UTF-16
// arguments into it.
ResultCode FormatWideUnits(WideChar* out, std::size_t capacity, std::size_t* written, TextEncoding byteArguments,
                           const WideChar* format, va_list args) noexcept;
ResultCode FormatByteUnits(char* out, std::size_t capacity, std::size_t* written, TextEncoding output,
                           const char* format, va_list args) noexcept;

// Formats into a temporary text that first holds 512 characters and, while
// the output is full, grows to 2 x (capacity - 1) + 1 units. On success the
// text replaces `out`; on failure `out` is unchanged. 8-bit arguments and the
// byte output are in the ANSI code page.
ResultCode FormatToWideString(const WideChar* format, va_list args, WideString& out) noexcept;
ResultCode FormatToByteString(const char* format, va_list args, ByteString& out) noexcept;

// Variadic front ends of the two above.
ResultCode FormatWide(WideString& out, const WideChar* format, ...) noexcept;
ResultCode FormatBytes(ByteString& out, const char* format, ...) noexcept;

// Writes at most capacity - 1 units into `array` and always terminates what
// it wrote, also when it stops with rc::kInsufficientBuffer; `length`
// receives the units written. Capacity 0 gives rc::kInvalidParameter.
ResultCode FormatIntoFixedText(std::uint32_t capacity, va_list args, WideChar* array, std::uint32_t* length,
                               TextEncoding byteArguments, const WideChar* format) noexcept;
// The same into a FixedText: its capacity bounds the output, its length
// receives the units written.
ResultCode FormatIntoFixedText(FixedText& target, TextEncoding byteArguments, const WideChar* format,
                               va_list args) noexcept;

// Decimal text of one 64-bit integer, no flags, into a wide array (129 units
// hold any value); `length` receives the units written without the
// terminator. A text that does not fit gives rc::kInsufficientBuffer.
constexpr std::size_t kDecimalTextUnits = 129;
ResultCode FormatSignedDecimal(std::int64_t value, WideChar* out, std::size_t* length,
                               std::size_t capacity = kDecimalTextUnits) noexcept;
ResultCode FormatUnsignedDecimal(std::uint64_t value, WideChar* out, std::size_t* length,
                                 std::size_t capacity = kDecimalTextUnits) noexcept;

// Formats into `buffer`, first with room for max(256, capacity - 1)
// characters, doubling the room while the output is full. 8-bit arguments
// are in the ANSI code page.
ResultCode FormatGrowing(WideString& buffer, const WideChar* format, va_list args) noexcept;
// Formats with FormatGrowing, then copies the text into `target` by the
// bounded-copy rules: capacity 0 gives rc::kInvalidParameter; a text that
// leaves no room for the terminator gives rc::kInsufficientBuffer and an
// empty text. The target's length receives the length copied.
ResultCode FormatGrowingIntoFixedText(FixedText& target, const WideChar* format, ...) noexcept;

}  // namespace qor
