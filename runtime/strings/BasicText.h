// Growable, zero-terminated texts with 16 units of inline storage:
// WideString (UTF-16 units) and ByteString (8-bit units).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "runtime/errors/AssertFailed.h"
#include "runtime/errors/QorException.h"
#include "runtime/errors/ResultCode.h"

namespace qor {

using WideChar = char16_t;

// A count of -1: up to the first zero unit.
constexpr std::size_t kToTerminator = static_cast<std::size_t>(-1);
// Capacities never exceed the largest count that fits in 32 bits.
constexpr std::size_t kMaxTextUnits = 0xFFFFFFFFu;

template <typename Unit>
std::size_t TextLength(const Unit* text) noexcept {
    std::size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// kSmallStep is the first heap capacity for non-exact requests below it:
// 129 units for wide text, 257 bytes for byte text.
template <typename Unit, std::size_t kSmallStep>
class BasicText {
public:
    static constexpr std::size_t kInlineUnits = 16;

    BasicText() noexcept = default;
    ~BasicText() { Release(); }

    // Throwing forms: a null text gives an empty string.
    explicit BasicText(const Unit* text) { ThrowOnFailure(Assign(text)); }
    BasicText& operator=(const Unit* text) {
        ThrowOnFailure(Assign(text));
        return *this;
    }
    BasicText(const Unit* text, std::size_t count) { ThrowOnFailure(Assign(text, count)); }
    BasicText(const BasicText& other) { ThrowOnFailure(Assign(other)); }
    BasicText& operator=(const BasicText& other) {
        if (this != &other) ThrowOnFailure(Assign(other));
        return *this;
    }
    BasicText(BasicText&& other) noexcept { TakeFrom(other); }
    BasicText& operator=(BasicText&& other) noexcept {
        if (this != &other) {
            Release();
            TakeFrom(other);
        }
        return *this;
    }

    // Assignment is exact: the capacity is count + 1 (or the inline area).
    // A null text or a count of 0 empties the string and keeps its storage.
    ResultCode Assign(const Unit* text, std::size_t count = kToTerminator) noexcept {
        if (text == nullptr) {
            end_ = begin_;
            return 0;
        }
        if (count == kToTerminator) count = TextLength(text);
        if (count == 0) {
            end_ = begin_;
            return 0;
        }
        if (count >= kMaxTextUnits) return rc::kOutOfMemory;
        if (Owns(text)) {
            // A part of this string's own text: it already fits, and the
            // storage must not move while it is the source.
            QOR_CHECK(count < static_cast<std::size_t>(limit_ - text));
            std::memmove(begin_, text, count * sizeof(Unit));
        } else {
            ResultCode r = Reserve(count + 1, true);
            if (r < 0) return r;
            std::memcpy(begin_, text, count * sizeof(Unit));
        }
        begin_[count] = 0;
        end_ = begin_ + count + 1;
        return 0;
    }
    ResultCode AssignRange(const Unit* first, const Unit* last) noexcept {
        return Assign(first, first ? static_cast<std::size_t>(last - first) : 0);
    }
    ResultCode Assign(const BasicText& other) noexcept {
        if (this == &other) return 0;
        return Assign(other.begin_, other.Length());
    }

    // Appending grows by the non-exact rule.
    ResultCode Append(const Unit* text, std::size_t count = kToTerminator) noexcept {
        if (text == nullptr) return 0;
        if (count == kToTerminator) count = TextLength(text);
        if (count == 0) return 0;
        const std::size_t length = Length();
        if (count >= kMaxTextUnits - length) return rc::kOutOfMemory;
        const std::ptrdiff_t ownOffset = Owns(text) ? text - begin_ : -1;
        // A source inside this string must lie in the units in use, which
        // are the ones that survive a move of the storage.
        QOR_CHECK(ownOffset < 0 || (text <= end_ && count <= static_cast<std::size_t>(end_ - text)));
        ResultCode r = Reserve(length + count + 1, false);
        if (r < 0) return r;
        if (ownOffset >= 0) text = begin_ + ownOffset;
        std::memmove(begin_ + length, text, count * sizeof(Unit));
        begin_[length + count] = 0;
        end_ = begin_ + length + count + 1;
        return 0;
    }
    ResultCode Append(const BasicText& other) noexcept { return Append(other.begin_, other.Length()); }
    ResultCode AppendUnit(Unit unit) noexcept { return Append(&unit, 1); }

    // Makes room for `units` (terminator included). Grows in place first;
    // otherwise an exact request takes `units`, a non-exact one jumps from the
    // inline 16 to kSmallStep and then by half again. On failure the string
    // is unchanged.
    ResultCode Reserve(std::size_t units, bool exact) noexcept {
        if (Capacity() >= units) return 0;
        if (units > kMaxTextUnits || units > kMaxAllocationUnits) return rc::kOutOfMemory;
        if (begin_ != nullptr && begin_ != inline_ && ProcessHeapResize(begin_, units)) {
            limit_ = begin_ + units;
            return 0;
        }
        std::size_t capacity;
        if (units <= kInlineUnits) {
            capacity = kInlineUnits;
        } else if (exact) {
            capacity = units;
        } else if (units < kSmallStep - 1) {
            capacity = kSmallStep;
        } else {
            capacity = units + units / 2;
            if (capacity < units || capacity > kMaxTextUnits) capacity = kMaxTextUnits;
            // The byte size must fit the address space (a 32-bit process
            // cannot hold 2^32 wide units anyway); fall back to the request.
            if (capacity > kMaxAllocationUnits) capacity = units;
        }
        Unit* storage;
        bool useInline = false;
        if (begin_ != inline_ && capacity <= kInlineUnits) {
            storage = inline_;
            useInline = true;
        } else {
            storage = static_cast<Unit*>(Allocate(capacity * sizeof(Unit)));
            if (storage == nullptr) return rc::kOutOfMemory;
        }
        const std::size_t used = static_cast<std::size_t>(end_ - begin_);
        if (used) std::memcpy(storage, begin_, used * sizeof(Unit));
        FreeStorage();
        inlineInUse_ = useInline;
        begin_ = storage;
        end_ = storage + used;
        limit_ = storage + capacity;
        return 0;
    }

    // Sets the length to n units and writes the terminator; kToTerminator
    // recounts the length up to the first zero in the storage (after a system
    // call has written into the buffer).
    ResultCode SetLength(std::size_t n) noexcept {
        if (n == kToTerminator) {
            n = 0;
            const std::size_t capacity = Capacity();
            while (n < capacity && begin_[n] != 0) ++n;
            if (n == capacity && capacity != 0) n = capacity - 1;
        }
        if (n >= kMaxTextUnits) return rc::kOutOfMemory;
        ResultCode r = Reserve(n + 1, true);
        if (r < 0) return r;
        begin_[n] = 0;
        end_ = begin_ + n + 1;
        return 0;
    }

    // Sets the length to n (kToTerminator keeps the current length) and hands
    // out the storage for writing; n = 0 is a programming error.
    ResultCode GetWritableBuffer(std::size_t n, Unit** buffer) noexcept;

    // Removes count units at position (clamped to the length); kToTerminator
    // truncates at the position.
    void Erase(std::size_t position, std::size_t count = kToTerminator) noexcept {
        if (IsEmpty()) return;
        const std::size_t length = Length();
        if (position > length) position = length;
        std::size_t last = (count == kToTerminator || count > length - position) ? length : position + count;
        std::memmove(begin_ + position, begin_ + last, (length - last + 1) * sizeof(Unit));
        end_ -= (last - position);
    }

    void Release() noexcept {
        FreeStorage();
        inlineInUse_ = false;
        begin_ = end_ = limit_ = nullptr;
    }

    // Never null: the shared empty text when the string is empty.
    const Unit* Text() const noexcept { return IsEmpty() ? EmptyText() : begin_; }
    // The storage itself; null for a string that never held text.
    Unit* Data() noexcept { return begin_; }
    std::size_t Length() const noexcept { return IsEmpty() ? 0 : static_cast<std::size_t>(end_ - begin_) - 1; }
    // Empty in the storage sense: no terminator is held.
    bool IsEmpty() const noexcept { return end_ - begin_ < 1; }
    std::size_t Capacity() const noexcept { return static_cast<std::size_t>(limit_ - begin_); }
    bool UsesInlineStorage() const noexcept { return inlineInUse_ && begin_ == inline_; }
    Unit operator[](std::size_t i) const noexcept { return Text()[i]; }

    bool operator==(const BasicText& other) const noexcept {
        const std::size_t n = Length();
        return n == other.Length() && (n == 0 || std::memcmp(begin_, other.begin_, n * sizeof(Unit)) == 0);
    }
    bool operator!=(const BasicText& other) const noexcept { return !(*this == other); }

    static const Unit* EmptyText() noexcept {
        static const Unit kEmpty[1] = {0};
        return kEmpty;
    }

private:
    // The largest unit count whose byte size fits a size_t.
    static constexpr std::size_t kMaxAllocationUnits = static_cast<std::size_t>(-1) / sizeof(Unit);

    bool Owns(const Unit* p) const noexcept { return begin_ != nullptr && p >= begin_ && p < limit_; }
    static void* Allocate(std::size_t bytes) noexcept;
    static bool ProcessHeapResize(Unit* block, std::size_t units) noexcept;
    void FreeStorage() noexcept;
    void TakeFrom(BasicText& other) noexcept {
        if (other.UsesInlineStorage()) {
            std::memcpy(inline_, other.inline_, sizeof(inline_));
            inlineInUse_ = true;
            begin_ = inline_;
            end_ = inline_ + (other.end_ - other.begin_);
            limit_ = inline_ + kInlineUnits;
        } else {
            begin_ = other.begin_;
            end_ = other.end_;
            limit_ = other.limit_;
        }
        other.inlineInUse_ = false;
        other.begin_ = other.end_ = other.limit_ = nullptr;
    }

    Unit inline_[kInlineUnits] = {};
    bool inlineInUse_ = false;
    Unit* begin_ = nullptr;
    Unit* end_ = nullptr;
    Unit* limit_ = nullptr;
};

using WideString = BasicText<WideChar, 129>;
using ByteString = BasicText<char, 257>;

}  // namespace qor

#include "runtime/strings/BasicText_impl.h"
