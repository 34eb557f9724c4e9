// Bounded operations on caller-owned arrays of text units.
//
// Capacities count units (bytes for 8-bit text) with the terminator's room
// included. Every operation leaves the array terminated when its capacity is
// not 0. Overlapping source and target are a programming error.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/strings/BasicText.h"

namespace qor {

// A caller-owned array: the length in use (without the terminator), the
// capacity (with the terminator's room) and the first unit.
struct FixedText {
    std::uint32_t length;
    std::uint32_t capacity;
    WideChar* text;
};

// Copies count units (kToTerminator: up to the zero) and terminates.
// Capacity 0 gives kInvalidParameter; a text that leaves no room for the
// terminator gives kInsufficientBuffer with an empty array. `length`
// (optional) receives the units copied.
ResultCode CopyTextBounded(WideChar* array, std::size_t capacity, const WideChar* text,
                           std::size_t count = kToTerminator, std::size_t* length = nullptr) noexcept;
ResultCode CopyTextBounded(char* array, std::size_t capacity, const char* text, std::size_t count = kToTerminator,
                           std::size_t* length = nullptr) noexcept;

// Copies the first n units of a zero-terminated text: n beyond the text's
// length gives kInvalidParameter; n not below the capacity gives
// kInsufficientBuffer with an empty array.
ResultCode CopyTextPrefix(WideChar* array, std::size_t capacity, const WideChar* text, std::size_t n) noexcept;

// Appends at the descriptor's length; on success the length grows. A length
// without room for a terminator gives kNoTerminator; a result that would not
// leave room for the terminator gives kInsufficientBuffer and changes nothing.
ResultCode AppendTextBounded(FixedText& target, const WideChar* text, std::size_t count = kToTerminator) noexcept;
// Appends at the array's first zero; no zero within the capacity gives
// kNoTerminator.
ResultCode AppendTextBounded(WideChar* array, std::size_t capacity, const WideChar* text,
                             std::size_t count = kToTerminator) noexcept;

// Upper-case copy through the system's case table. A source longer than
// 0xFFFE units or a capacity above 0xFFFE gives kUpcaseTooLong; the output
// is terminated and `length` receives its length. `out` may be `text`.
ResultCode UpcaseTextBounded(const WideChar* text, std::size_t count, WideChar* out, std::size_t capacity,
                             std::size_t* length) noexcept;

// The first or last occurrence of unit in count units of text (kToTerminator:
// up to the zero, which itself is not searched); null when there is none.
const WideChar* FindFirstUnit(const WideChar* text, std::size_t count, WideChar unit) noexcept;
const WideChar* FindLastUnit(const WideChar* text, std::size_t count, WideChar unit) noexcept;

}  // namespace qor
