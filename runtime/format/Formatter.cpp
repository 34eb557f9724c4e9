// Entry points of the formatter: growing strings, bounded arrays and the
// direct decimal renderers.
#include "runtime/format/Formatter.h"

#include <cstring>
#include <utility>

#include "runtime/errors/AssertFailed.h"

namespace qor {
namespace {

// 512 characters and the terminator.
constexpr std::size_t kFirstCapacity = 513;

inline ResultCode RunEngine(WideChar* out, std::size_t capacity, std::size_t* written, const WideChar* format,
                            va_list args) noexcept {
    return FormatWideUnits(out, capacity, written, TextEncoding::Ansi, format, args);
}
inline ResultCode RunEngine(char* out, std::size_t capacity, std::size_t* written, const char* format,
                            va_list args) noexcept {
    return FormatByteUnits(out, capacity, written, TextEncoding::Ansi, format, args);
}

// The first attempt goes to a stack array of the first capacity, so short
// texts cost one exact assignment; longer ones grow a temporary string to
// 2 x (capacity - 1) + 1 units per attempt and hand its storage over.
template <typename Unit, typename Text>
ResultCode FormatToText(const Unit* format, va_list args, Text& out) noexcept {
    Unit first[kFirstCapacity];
    std::size_t written = 0;
    ResultCode r = RunEngine(first, kFirstCapacity - 1, &written, format, args);
    if (r >= 0) return out.Assign(first, written);
    if (r != rc::kInsufficientBuffer) return r;

    Text temporary;
    std::size_t capacity = kFirstCapacity;
    for (;;) {
        if (capacity - 1 > (kMaxTextUnits - 1) / 2) return rc::kOutOfMemory;
        capacity = 2 * (capacity - 1) + 1;
        r = temporary.Reserve(capacity, true);
        if (r < 0) return r;
        r = RunEngine(temporary.Data(), capacity - 1, &written, format, args);
        if (r >= 0) break;
        if (r != rc::kInsufficientBuffer) return r;
    }
    r = temporary.SetLength(written);
    if (r < 0) return r;
    out = std::move(temporary);
    return 0;
}

ResultCode FormatDecimal(std::uint64_t magnitude, bool negative, WideChar* out, std::size_t* length,
                         std::size_t capacity) noexcept {
    QOR_CHECK(out != nullptr);
    WideChar digits[24];
    WideChar* const end = digits + sizeof(digits) / sizeof(digits[0]);
    WideChar* first = end;
    do {
        *--first = static_cast<WideChar>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) *--first = '-';
    const std::size_t n = static_cast<std::size_t>(end - first);
    if (n >= capacity) {
        if (capacity != 0) out[0] = 0;
        if (length != nullptr) *length = 0;
        return rc::kInsufficientBuffer;
    }
    std::memcpy(out, first, n * sizeof(WideChar));
    out[n] = 0;
    if (length != nullptr) *length = n;
    return 0;
}

}  // namespace

ResultCode FormatToWideString(const WideChar* format, va_list args, WideString& out) noexcept {
    return FormatToText(format, args, out);
}

ResultCode FormatToByteString(const char* format, va_list args, ByteString& out) noexcept {
    return FormatToText(format, args, out);
}

ResultCode FormatWide(WideString& out, const WideChar* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    const ResultCode r = FormatToWideString(format, args, out);
    va_end(args);
    return r;
}

ResultCode FormatBytes(ByteString& out, const char* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    const ResultCode r = FormatToByteString(format, args, out);
    va_end(args);
    return r;
}

ResultCode FormatIntoFixedText(std::uint32_t capacity, va_list args, WideChar* array, std::uint32_t* length,
                               TextEncoding byteArguments, const WideChar* format) noexcept {
    if (capacity == 0) return rc::kInvalidParameter;
    QOR_CHECK(array != nullptr);
    std::size_t written = 0;
    const ResultCode r = FormatWideUnits(array, capacity - 1, &written, byteArguments, format, args);
    array[written] = 0;
    if (length != nullptr) *length = static_cast<std::uint32_t>(written);
    return r;
}

ResultCode FormatIntoFixedText(FixedText& target, TextEncoding byteArguments, const WideChar* format,
                               va_list args) noexcept {
    return FormatIntoFixedText(target.capacity, args, target.text, &target.length, byteArguments, format);
}

ResultCode FormatSignedDecimal(std::int64_t value, WideChar* out, std::size_t* length, std::size_t capacity) noexcept {
    const bool negative = value < 0;
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    return FormatDecimal(magnitude, negative, out, length, capacity);
}

ResultCode FormatUnsignedDecimal(std::uint64_t value, WideChar* out, std::size_t* length,
                                 std::size_t capacity) noexcept {
    return FormatDecimal(value, false, out, length, capacity);
}

ResultCode FormatGrowing(WideString& buffer, const WideChar* format, va_list args) noexcept {
    const std::size_t capacity = buffer.Capacity();
    std::size_t room = capacity > 257 ? capacity - 1 : 256;
    for (;;) {
        ResultCode r = buffer.Reserve(room + 1, true);
        if (r < 0) return r;
        std::size_t written = 0;
        r = FormatWideUnits(buffer.Data(), room, &written, TextEncoding::Ansi, format, args);
        if (r >= 0) return buffer.SetLength(written);
        // The storage now holds a partial text: leave an empty one behind.
        buffer.SetLength(0);
        if (r != rc::kInsufficientBuffer) return r;
        if (room > (kMaxTextUnits - 1) / 2) return rc::kOutOfMemory;
        room *= 2;
    }
}

ResultCode FormatGrowingIntoFixedText(FixedText& target, const WideChar* format, ...) noexcept {
    if (target.capacity == 0) return rc::kInvalidParameter;
    QOR_CHECK(target.text != nullptr);
    target.text[0] = 0;
    target.length = 0;
    WideString text;
    va_list args;
    va_start(args, format);
    const ResultCode r = FormatGrowing(text, format, args);
    va_end(args);
    if (r < 0) return r;
    std::size_t copied = 0;
    const ResultCode copy = CopyTextBounded(target.text, target.capacity, text.Text(), text.Length(), &copied);
    target.length = static_cast<std::uint32_t>(copied);
    return copy;
}

}  // namespace qor
