// The records that tasks start from, and the processor state that they own.

#include "entry.h"

#include <zomek/kernel/arch/task_fpu.h>
#include <zomek/kernel/kthread.h>
#include <zomek/kernel/task.h>

static regs_t initial_regs(ulong entry, u16 code_sel, u16 data_sel)
{
    return {
        .kernel_resume_eip = address_of(soft_interrupt_resume),
        .gs = data_sel,
        .fs = data_sel,
        .es = data_sel,
        .ds = data_sel,
        .eip = entry,
        .cs = code_sel,
        .eflags = EFLAGS_ALWAYS_ONE | EFLAGS_IF,
        .ss = data_sel,
    };
}

void setup_usermode_task_regs(regs_t *r, ulong entry, ulong stack)
{
    *r = initial_regs(entry, X86_USER_CODE_SEL, X86_USER_DATA_SEL);
    r->useresp = stack;
}

void kthread_create_init_regs_arch(regs_t *r, void (*func)(void *))
{
    *r = initial_regs(address_of(func), X86_KERNEL_CODE_SEL, X86_KERNEL_DATA_SEL);
}

void kthread_create_setup_initial_stack(task *ti, regs_t *r, void *arg)
{
    regs_t *first = ti->state_regs - 1;
    *first = *r;

    // A return to kernel mode does not pop these two words, so they are what the thread's function
    // finds on its stack.
    first->useresp = address_of(kthread_exit);
    first->ss = address_of(arg);

    ti->state_regs = first;
}

bool arch_specific_new_task_setup(task *ti, task *parent)
{
    if (parent)
        return fpu_copy_state(ti, parent);

    fpu_free_state(ti);
    return true;
}

void arch_specific_free_task(task *ti)
{
    fpu_free_state(ti);
}
