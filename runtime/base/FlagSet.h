// Typed sets of option bits: an `enum class` whose enumerators are single
// bits takes part by declaring
//
//   template <> struct IsFlagSet<FileShare> : std::true_type {};
//
// and then combines with | and &, and is tested with HasAny.
#pragma once

#include <type_traits>

namespace qor {

template <typename E>
struct IsFlagSet : std::false_type {};

template <typename E, typename = std::enable_if_t<IsFlagSet<E>::value>>
constexpr E operator|(E a, E b) noexcept {
    using U = std::underlying_type_t<E>;
    return static_cast<E>(static_cast<U>(a) | static_cast<U>(b));
}

template <typename E, typename = std::enable_if_t<IsFlagSet<E>::value>>
constexpr E operator&(E a, E b) noexcept {
    using U = std::underlying_type_t<E>;
    return static_cast<E>(static_cast<U>(a) & static_cast<U>(b));
}

template <typename E, typename = std::enable_if_t<IsFlagSet<E>::value>>
constexpr E& operator|=(E& a, E b) noexcept {
    return a = a | b;
}

// True when `set` holds any bit of `flags`.
template <typename E, typename = std::enable_if_t<IsFlagSet<E>::value>>
constexpr bool HasAny(E set, E flags) noexcept {
    return static_cast<std::underlying_type_t<E>>(set & flags) != 0;
}

// The value of any enumeration as a number, for the system calls and tables
// that take one.
template <typename E, typename = std::enable_if_t<std::is_enum<E>::value>>
constexpr std::underlying_type_t<E> Bits(E set) noexcept {
    return static_cast<std::underlying_type_t<E>>(set);
}

}  // namespace qor
