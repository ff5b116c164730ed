// The border between the assembly files of this directory and its C++.

#pragma once

#include <zomek/kernel/irq.h>

#include <initializer_list>

using code_label = void();

extern "C" {

// entry.S
extern code_label *const fault_entry_points[FAULTS_COUNT];
extern code_label *const irq_entry_points[IRQ_COUNT];
code_label syscall_int80_entry, sysenter_entry, double_fault_handler_asm;
code_label entry_stubs_begin, entry_stubs_end;
code_label resume_routines_begin, soft_interrupt_resume, resume_iret, resume_routines_end;

// context.S. Interrupts are disabled for context_switch(); the record says how they go on.
[[noreturn]] void context_switch(regs_t *r);
u32 asm_fault_resumable_call(regs_t **resume_regs, void (*func)(void *), void *arg);

// vdso.S
extern const ulong post_sig_handler_user_vaddr, pause_trampoline_user_vaddr;

// What they call.
void fault_entry(regs_t *r);
void irq_entry(regs_t *r);
void syscall_entry(regs_t *r);
void kernel_yield_entry(regs_t *r);
void panic_save_current_task_state(regs_t *r);
[[noreturn]] void double_fault_handler();
}

template <typename T>
inline ulong address_of(T *object_or_code)
{
    return reinterpret_cast<ulong>(object_or_code);
}

// Pushing a selector may leave the upper half of its word as it was. For records that are shown.
inline void regs_clean_selectors(regs_t *r)
{
    for (u32 *selector : {&r->gs, &r->fs, &r->es, &r->ds, &r->cs, &r->ss})
        *selector &= 0xFFFF;
}
