// The integer types, and the few words of vocabulary that every file needs.

#pragma once

#include <cstddef>
#include <cstdint>

using u8 = uint8_t;
using u16 = uint16_t;
using u32 = uint32_t;
using u64 = uint64_t;
using s8 = int8_t;
using s16 = int16_t;
using s32 = int32_t;
using s64 = int64_t;
using ulong = unsigned long; // as wide as a pointer
using ssize_t = ptrdiff_t;   // a byte count or a negated errno

constexpr size_t KB = 1024;
constexpr size_t MB = 1024 * KB;

#define ARRAY_SIZE(array) (sizeof(array) / sizeof((array)[0]))

// The base of every guard: a copy would release twice.
struct noncopyable {
    noncopyable() = default;
    noncopyable(const noncopyable &) = delete;
    noncopyable &operator=(const noncopyable &) = delete;
};
