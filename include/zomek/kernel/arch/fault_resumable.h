// Calls that a processor fault may abort without harm.

#pragma once

#include <zomek/common/types.h>

constexpr u32 PAGE_FAULT_MASK = 1 << 14;
constexpr u32 ALL_FAULTS_MASK = 0xFFFFFFFF;

[[nodiscard]] u32 fault_resumable_call_raw(u32 mask, void (*func)(void *), void *arg);

// Runs func(args...), where `func` may be a lambda, and gives 0. A fault whose vector is in `mask`
// abandons it, running no destructor, and gives 1 << vector; the interrupt flag and the preemption
// counter are then as they were before. Calls nest.
template <typename Func, typename... Args>
[[nodiscard]] inline u32 fault_resumable_call(u32 mask, Func func, Args... args)
{
    auto call = [&] { func(args...); };
    return fault_resumable_call_raw(
        mask, [](void *closure) { (*static_cast<decltype(call) *>(closure))(); }, &call);
}

// The vector in such a result, or -1 for 0.
constexpr int get_fault_num(u32 result)
{
    return result ? __builtin_ctz(result) : -1;
}
