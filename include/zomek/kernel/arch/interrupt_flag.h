// The processor's interrupt flag. Most code wants irq_guard (irq_guard.h) instead.

#pragma once

#include <zomek/common/types.h>

constexpr ulong EFLAGS_IF = 1 << 9;

inline bool are_interrupts_enabled()
{
    ulong eflags;
    asm volatile("pushf; pop %0" : "=r"(eflags) : : "memory");
    return eflags & EFLAGS_IF;
}

inline void disable_interrupts_forced()
{
    asm volatile("cli" : : : "memory");
}

inline void enable_interrupts_forced()
{
    asm volatile("sti" : : : "memory");
}
