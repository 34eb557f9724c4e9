// One owner for one resource of a plain value type: a handle, a descriptor,
// a heap block. Traits say what the empty value is and how the resource is
// given back:
//
//   struct Traits {
//       static T InvalidValue() noexcept;
//       static ResultCode Free(T value) noexcept;  // negative: still owned
//   };
//
// The holder is movable, never copyable; the destructor gives the resource
// back and ignores a failure, Close reports it.
#pragma once

#include <utility>

#include "runtime/errors/AssertFailed.h"
#include "runtime/errors/ResultCode.h"

namespace qor {

template <typename T, typename Traits>
class ScopedGeneric {
public:
    ScopedGeneric() noexcept = default;
    explicit ScopedGeneric(T value) noexcept : value_(value) {}
    ~ScopedGeneric() { Reset(); }

    ScopedGeneric(const ScopedGeneric&) = delete;
    ScopedGeneric& operator=(const ScopedGeneric&) = delete;
    ScopedGeneric(ScopedGeneric&& other) noexcept : value_(other.Release()) {}
    ScopedGeneric& operator=(ScopedGeneric&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }

    bool IsValid() const noexcept { return value_ != Traits::InvalidValue(); }
    T Get() const noexcept { return value_; }

    // Gives the resource back. An empty holder gives 0; a failure keeps the
    // holder owning, so that the caller may try again.
    ResultCode Close() noexcept {
        if (!IsValid()) return 0;
        const ResultCode r = Traits::Free(value_);
        if (r < 0) return r;
        value_ = Traits::InvalidValue();
        return 0;
    }

    // Gives the resource back (whatever the outcome) and owns `value`
    // instead. Resetting to the value already owned is a programming error.
    void Reset(T value = Traits::InvalidValue()) noexcept {
        QOR_CHECK(value == Traits::InvalidValue() || value != value_);
        const T old = std::exchange(value_, value);
        if (old != Traits::InvalidValue()) static_cast<void>(Traits::Free(old));
    }

    // Gives the resource back and hands out the place of the next one, for a
    // call that creates the resource through an out parameter.
    T* Receive() noexcept {
        Reset();
        return &value_;
    }

    // Stops owning the resource and hands it to the caller.
    [[nodiscard]] T Release() noexcept { return std::exchange(value_, Traits::InvalidValue()); }

private:
    T value_ = Traits::InvalidValue();
};

}  // namespace qor
