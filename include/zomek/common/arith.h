// Bounds, alignment and powers of two, and arithmetic that reports overflow.

#pragma once

#include <zomek/common/types.h>

#include <bit>
#include <type_traits>

// Both sides have one type, so that a signed size is never compared by accident: min<u32>(a, b).
template <typename T>
constexpr T min(T a, T b)
{
    return b < a ? b : a;
}

template <typename T>
constexpr T max(T a, T b)
{
    return a < b ? b : a;
}

template <typename T>
constexpr T clamp(T value, std::type_identity_t<T> lowest, std::type_identity_t<T> highest)
{
    return min(max(value, lowest), highest);
}

template <typename T>
constexpr bool IN_RANGE_INC(T value, std::type_identity_t<T> lowest,
                            std::type_identity_t<T> highest)
{
    return value >= lowest && value <= highest;
}

template <typename T>
constexpr T div_round_up(T value, std::type_identity_t<T> divisor)
{
    return value / divisor + (value % divisor != 0);
}

// An alignment is a power of two. align_up() wraps to 0 at the top of the type's range.
template <typename T>
constexpr T align_down(T value, std::type_identity_t<T> alignment)
{
    return value & ~(alignment - 1);
}

template <typename T>
constexpr T align_up(T value, std::type_identity_t<T> alignment)
{
    return align_down<T>(value + (alignment - 1), alignment);
}

template <typename T>
constexpr bool is_aligned(T value, std::type_identity_t<T> alignment)
{
    return (value & (alignment - 1)) == 0;
}

constexpr u64 make_u64(u32 high, u32 low)
{
    return u64{high} << 32 | low;
}

constexpr ulong roundup_next_power_of_2(ulong value)
{
    return std::bit_ceil(value);
}

// For sizes that come from outside: true when the exact result does not fit in *result.
template <typename A, typename B, typename R>
[[nodiscard]] constexpr bool add_overflows(A a, B b, R *result)
{
    return __builtin_add_overflow(a, b, result);
}

template <typename A, typename B, typename R>
[[nodiscard]] constexpr bool mul_overflows(A a, B b, R *result)
{
    return __builtin_mul_overflow(a, b, result);
}
