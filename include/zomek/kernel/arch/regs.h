// The saved-register record. Every way into the kernel builds one on the task's kernel stack, and
// every way out, or back into a suspended task, pops one.

#pragma once

#include <zomek/kernel/arch/interrupt_flag.h>

// The flat segments.
constexpr u16 X86_KERNEL_CODE_SEL = 0x08;
constexpr u16 X86_KERNEL_DATA_SEL = 0x10;
constexpr u16 X86_USER_CODE_SEL = 0x1B;
constexpr u16 X86_USER_DATA_SEL = 0x23;
constexpr u16 X86_SEL_RPL_MASK = 3;

constexpr u32 EFLAGS_CF = 1 << 0;
constexpr u32 EFLAGS_ALWAYS_ONE = 1 << 1;
constexpr u32 EFLAGS_PF = 1 << 2;
constexpr u32 EFLAGS_AF = 1 << 4;
constexpr u32 EFLAGS_ZF = 1 << 6;
constexpr u32 EFLAGS_SF = 1 << 7;
constexpr u32 EFLAGS_TF = 1 << 8;
constexpr u32 EFLAGS_DF = 1 << 10;
constexpr u32 EFLAGS_OF = 1 << 11;
constexpr u32 EFLAGS_IOPL_SHIFT = 12;
constexpr u32 EFLAGS_NT = 1 << 14;
constexpr u32 EFLAGS_RF = 1 << 16;
constexpr u32 EFLAGS_VM = 1 << 17;
constexpr u32 EFLAGS_AC = 1 << 18;
constexpr u32 EFLAGS_VIF = 1 << 19;
constexpr u32 EFLAGS_VIP = 1 << 20;
constexpr u32 EFLAGS_ID = 1 << 21;

constexpr u32 REGS_FL_SYSENTER = 1 << 0;    // entered by sysenter
constexpr u32 REGS_FL_FPU_ENABLED = 1 << 3; // the interrupted context could use the FPU

// Built by pushes, so from the last field to the first.
struct regs_t {
    u32 kernel_resume_eip; // the routine that pops this record
    u32 custom_flags;      // REGS_FL_*

    u32 gs, fs, es, ds;                         // only the low halves mean anything
    u32 edi, esi, ebp, esp, ebx, edx, ecx, eax; // PUSHA's order; `esp` is never restored

    int int_num;
    u32 err_code;

    // The processor's interrupt frame, which the sysenter stub imitates.
    u32 eip, cs, eflags;
    u32 useresp, ss; // absent from a record of kernel mode
};

// Signal handlers find it on their stack, and asm.h has these offsets.
static_assert(sizeof(regs_t) == 84 && offsetof(regs_t, useresp) == 76);
static_assert(offsetof(regs_t, edi) == 24 && offsetof(regs_t, eax) == 52);
static_assert(offsetof(regs_t, eip) == 64 && offsetof(regs_t, eflags) == 72);

inline bool regs_in_user_mode(const regs_t *r)
{
    return r->cs & X86_SEL_RPL_MASK;
}
