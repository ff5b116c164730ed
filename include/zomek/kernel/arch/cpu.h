// The processor's control and model-specific registers, and instructions that C++ cannot say.

#pragma once

#include <zomek/kernel/arch/interrupt_flag.h>

constexpr ulong CR0_MP = 1 << 1;
constexpr ulong CR0_EM = 1 << 2;
constexpr ulong CR0_TS = 1 << 3;
constexpr ulong CR0_NE = 1 << 5;
constexpr ulong CR0_NW = 1 << 29;
constexpr ulong CR0_CD = 1 << 30;

constexpr ulong CR4_PGE = 1 << 7;
constexpr ulong CR4_OSFXSR = 1 << 9;
constexpr ulong CR4_OSXMMEXCPT = 1 << 10;
constexpr ulong CR4_OSXSAVE = 1 << 18;

// read_cr0(), write_cr0() and so on.
#define DEFINE_CONTROL_REGISTER(reg)                               \
    inline ulong read_##reg()                                      \
    {                                                              \
        ulong value;                                               \
        asm volatile("mov %%" #reg ", %0" : "=r"(value));          \
        return value;                                              \
    }                                                              \
    inline void write_##reg(ulong value)                           \
    {                                                              \
        asm volatile("mov %0, %%" #reg : : "r"(value) : "memory"); \
    }

DEFINE_CONTROL_REGISTER(cr0)
DEFINE_CONTROL_REGISTER(cr2) // the address of the latest page fault
DEFINE_CONTROL_REGISTER(cr3) // the page directory; a write flushes all but global pages
DEFINE_CONTROL_REGISTER(cr4)

#undef DEFINE_CONTROL_REGISTER

inline u64 rdmsr(u32 msr)
{
    u64 value;
    asm volatile("rdmsr" : "=A"(value) : "c"(msr));
    return value;
}

inline void wrmsr(u32 msr, u64 value)
{
    asm volatile("wrmsr" : : "c"(msr), "A"(value) : "memory");
}

inline u64 rdtsc()
{
    return __builtin_ia32_rdtsc();
}

inline void invalidate_page(ulong vaddr)
{
    asm volatile("invlpg (%0)" : : "r"(vaddr) : "memory");
}

inline void write_back_and_invalidate_caches()
{
    asm volatile("wbinvd" : : : "memory");
}

// ESP is an operand, or the compiler might read it before it has built the caller's frame.
inline ulong get_stack_ptr()
{
    register ulong esp asm("esp");
    ulong value;
    asm volatile("mov %1, %0" : "=r"(value) : "r"(esp));
    return value;
}

// Until the next interrupt.
inline void halt()
{
    asm volatile("hlt" : : : "memory");
}

// For a caller that found nothing to do with interrupts off: no interrupt can slip in between.
inline void enable_interrupts_and_halt()
{
    asm volatile("sti; hlt" : : : "memory");
}

[[noreturn]] inline void halt_forever()
{
    disable_interrupts_forced();
    for (;;)
        halt();
}
