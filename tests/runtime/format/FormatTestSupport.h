// Small helpers shared by the formatter tests: run a format through both
// engines and read the result back as ASCII.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "runtime/format/Formatter.h"

namespace qor {
namespace test {

inline std::u16string Widen(const char* text) {
    std::u16string wide;
    for (; *text; ++text) wide.push_back(static_cast<unsigned char>(*text));
    return wide;
}

// Wide text whose units all fit in a byte, as bytes; others become '?'.
inline std::string Narrow(const WideChar* text, std::size_t length) {
    std::string bytes;
    for (std::size_t i = 0; i < length; ++i) bytes.push_back(text[i] < 0x100 ? static_cast<char>(text[i]) : '?');
    return bytes;
}

struct Outcome {
    ResultCode result;
    std::string text;
    bool operator==(const Outcome& other) const { return result == other.result && text == other.text; }
};

inline std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << "{0x" << std::hex << static_cast<std::uint32_t>(o.result) << std::dec << ", \"" << o.text << "\"}";
}

template <typename... A>
Outcome ByteEngine(const char* format, A... args) {
    ByteString out;
    const ResultCode r = FormatBytes(out, format, args...);
    return {r, std::string(out.Text(), out.Length())};
}

template <typename... A>
Outcome WideEngine(const char* format, A... args) {
    WideString out;
    const std::u16string wideFormat = Widen(format);
    const ResultCode r = FormatWide(out, wideFormat.c_str(), args...);
    return {r, Narrow(out.Text(), out.Length())};
}

// The byte engine into a bounded array with a chosen output encoding.
inline Outcome BytesInto(std::size_t capacity, TextEncoding encoding, const char* format, ...) {
    std::string buffer(capacity, '\x7F');
    std::size_t written = 12345;
    va_list args;
    va_start(args, format);
    const ResultCode r = FormatByteUnits(&buffer[0], capacity, &written, encoding, format, args);
    va_end(args);
    EXPECT_LE(written, capacity);
    return {r, buffer.substr(0, written)};
}

// The wide engine into a FixedText-style array with a chosen byte-argument encoding.
inline Outcome WideInto(std::uint32_t capacity, TextEncoding encoding, const WideChar* format, ...) {
    std::u16string buffer(capacity + 1, u'\x7F');
    std::uint32_t length = 12345;
    va_list args;
    va_start(args, format);
    const ResultCode r = FormatIntoFixedText(capacity, args, &buffer[0], &length, encoding, format);
    va_end(args);
    if (capacity == 0) return {r, std::string()};
    EXPECT_LT(length, capacity);
    EXPECT_EQ(buffer[length], 0) << "the text is always terminated";
    EXPECT_EQ(buffer[capacity], u'\x7F') << "nothing is written past the capacity";
    return {r, Narrow(buffer.data(), length)};
}

}  // namespace test
}  // namespace qor
