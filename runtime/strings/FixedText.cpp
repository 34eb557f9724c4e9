#include "runtime/strings/FixedText.h"

#include <cstring>

#include "runtime/errors/AssertFailed.h"
#include "runtime/strings/CaseMapping.h"

namespace qor {

namespace {

constexpr std::size_t kMaxUpcaseUnits = 0xFFFE;

template <typename Unit>
bool Overlaps(const Unit* a, std::size_t an, const Unit* b, std::size_t bn) noexcept {
    const auto a0 = reinterpret_cast<std::uintptr_t>(a);
    const auto b0 = reinterpret_cast<std::uintptr_t>(b);
    return an != 0 && bn != 0 && a0 < b0 + bn * sizeof(Unit) && b0 < a0 + an * sizeof(Unit);
}

template <typename Unit>
std::size_t CountOf(const Unit* text, std::size_t count) noexcept {
    QOR_CHECK(text != nullptr || count == 0 || count == kToTerminator);
    if (text == nullptr) return 0;
    return count == kToTerminator ? TextLength(text) : count;
}

template <typename Unit>
ResultCode CopyBounded(Unit* array, std::size_t capacity, const Unit* text, std::size_t count,
                       std::size_t* length) noexcept {
    if (length) *length = 0;
    if (capacity == 0) return rc::kInvalidParameter;
    QOR_CHECK(array != nullptr);
    count = CountOf(text, count);
    if (count >= capacity) {
        array[0] = 0;
        return rc::kInsufficientBuffer;
    }
    QOR_CHECK(!Overlaps(array, count + 1, text, count));
    if (count) std::memcpy(array, text, count * sizeof(Unit));
    array[count] = 0;
    if (length) *length = count;
    return rc::kOk;
}

// Appends after `at` units already in the array.
ResultCode AppendAt(WideChar* array, std::size_t capacity, std::size_t at, const WideChar* text, std::size_t count,
                    std::size_t* length) noexcept {
    count = CountOf(text, count);
    if (count >= capacity - at) return rc::kInsufficientBuffer;
    QOR_CHECK(!Overlaps(array + at, count + 1, text, count));
    if (count) std::memcpy(array + at, text, count * sizeof(WideChar));
    array[at + count] = 0;
    *length = at + count;
    return rc::kOk;
}

}  // namespace

ResultCode CopyTextBounded(WideChar* array, std::size_t capacity, const WideChar* text, std::size_t count,
                           std::size_t* length) noexcept {
    return CopyBounded(array, capacity, text, count, length);
}

ResultCode CopyTextBounded(char* array, std::size_t capacity, const char* text, std::size_t count,
                           std::size_t* length) noexcept {
    return CopyBounded(array, capacity, text, count, length);
}

ResultCode CopyTextPrefix(WideChar* array, std::size_t capacity, const WideChar* text, std::size_t n) noexcept {
    if (capacity == 0) return rc::kInvalidParameter;
    QOR_CHECK(array != nullptr && text != nullptr);
    // Looks no further than n units for the text's end.
    for (std::size_t i = 0; i < n; ++i) {
        if (text[i] == 0) return rc::kInvalidParameter;
    }
    return CopyBounded(array, capacity, text, n, nullptr);
}

ResultCode AppendTextBounded(FixedText& target, const WideChar* text, std::size_t count) noexcept {
    if (target.capacity == 0) return rc::kInvalidParameter;
    QOR_CHECK(target.text != nullptr);
    if (target.length >= target.capacity) return rc::kNoTerminator;
    std::size_t length = 0;
    const ResultCode r = AppendAt(target.text, target.capacity, target.length, text, count, &length);
    if (r < 0) return r;
    target.length = static_cast<std::uint32_t>(length);
    return r;
}

ResultCode AppendTextBounded(WideChar* array, std::size_t capacity, const WideChar* text, std::size_t count) noexcept {
    if (capacity == 0) return rc::kInvalidParameter;
    QOR_CHECK(array != nullptr);
    std::size_t at = 0;
    while (at < capacity && array[at] != 0) ++at;
    if (at == capacity) return rc::kNoTerminator;
    std::size_t length = 0;
    return AppendAt(array, capacity, at, text, count, &length);
}

ResultCode UpcaseTextBounded(const WideChar* text, std::size_t count, WideChar* out, std::size_t capacity,
                             std::size_t* length) noexcept {
    if (length) *length = 0;
    count = CountOf(text, count);
    if (count > kMaxUpcaseUnits || capacity > kMaxUpcaseUnits) return rc::kUpcaseTooLong;
    if (capacity == 0) return rc::kInvalidParameter;
    QOR_CHECK(out != nullptr);
    if (count >= capacity) {
        out[0] = 0;
        return rc::kInsufficientBuffer;
    }
    QOR_CHECK(out == text || !Overlaps(out, count + 1, text, count));
    const ResultCode r = UpcaseUnits(text, count, out);
    if (r < 0) {
        out[0] = 0;
        return r;
    }
    out[count] = 0;
    if (length) *length = count;
    return rc::kOk;
}

const WideChar* FindFirstUnit(const WideChar* text, std::size_t count, WideChar unit) noexcept {
    if (text == nullptr) return nullptr;
    for (std::size_t i = 0; count == kToTerminator ? text[i] != 0 : i < count; ++i) {
        if (text[i] == unit) return text + i;
    }
    return nullptr;
}

const WideChar* FindLastUnit(const WideChar* text, std::size_t count, WideChar unit) noexcept {
    if (text == nullptr) return nullptr;
    if (count == kToTerminator) count = TextLength(text);
    for (std::size_t i = count; i > 0; --i) {
        if (text[i - 1] == unit) return text + i - 1;
    }
    return nullptr;
}

}  // namespace qor
