// What the stubs of entry.S call, with interrupts disabled. Each routine turns preemption off,
// notes what is being handled, and returns with interrupts disabled again.

#include "entry.h"
#include "faults.h"

#include <zomek/common/string.h>
#include <zomek/kernel/panic.h>
#include <zomek/kernel/sched.h>
#include <zomek/kernel/syscalls.h>

static bool is_between(const regs_t *r, code_label *begin, code_label *end)
{
    return r->eip >= address_of(begin) && r->eip < address_of(end);
}

// A user program can make the kernel's own entry and exit code fault. True if that was the cause,
// and the code can go on.
static bool recover_from_entry_fault(regs_t *r)
{
    // SYSENTER does not end single-stepping.
    if (r->int_num == FAULT_DEBUG && is_between(r, entry_stubs_begin, entry_stubs_end)) {
        r->eflags &= ~EFLAGS_TF;
        return true;
    }

    const bool bad_segment = r->int_num == FAULT_GENERAL_PROTECTION ||
                             r->int_num == FAULT_SEG_NOT_PRESENT || r->int_num == FAULT_STACK_FAULT;

    if (!bad_segment || !is_between(r, resume_routines_begin, resume_routines_end))
        return false;

    // A record of kernel mode has no `useresp`: that word is the top of the interrupted stack.
    u32 *stack_top = &r->useresp;

    if (r->eip != address_of(resume_iret)) {
        *stack_top = 0; // the data selector that could not be loaded
        return true;
    }

    // The user's CS or SS is no good, and IRET's frame is still there. Joined to the registers just
    // saved, it is the record of the same fault in user mode.
    auto *user = reinterpret_cast<regs_t *>(address_of(stack_top) - offsetof(regs_t, eip));
    memmove(user, r, offsetof(regs_t, eip));
    ASSERT(regs_in_user_mode(user));

    fault_entry(user);
    context_switch(user);
}

void fault_entry(regs_t *r)
{
    ASSERT(!are_interrupts_enabled());

    const bool from_user = regs_in_user_mode(r);
    if (!from_user && recover_from_entry_fault(r))
        return;

    task *curr = get_curr_task();
    curr->running_in_kernel++;
    disable_preemption();
    push_nested_interrupt(r->int_num);

    if (r->eflags & EFLAGS_IF)
        enable_interrupts_forced();

    handle_fault(r);

    disable_interrupts_forced();
    pop_nested_interrupt();

    if (from_user) {
        enable_interrupts_forced();
        process_signals(curr, sig_in_fault, r);
        disable_interrupts_forced();
    }

    enable_preemption();
    curr->running_in_kernel--;
}

// The one place where a task loses the processor against its will.
static void irq_resched(regs_t *r)
{
    const bool was_preemptible = get_preempt_disable_count() == 1;
    if (!was_preemptible || in_panic())
        return;

    save_current_task_state(r, true);
    enable_interrupts_forced();
    do_schedule();
    disable_interrupts_forced();
}

void irq_entry(regs_t *r)
{
    ASSERT(get_curr_task() != NULL);
    ASSERT(!are_interrupts_enabled());
    DEBUG_check_not_same_interrupt_nested(r->int_num);

    disable_preemption();
    atomic_fetch_add(&__in_irq_count, 1);

    arch_irq_handling(r);

    const int oldval = atomic_fetch_sub(&__in_irq_count, 1);
    ASSERT(oldval > 0);
    ASSERT(!are_interrupts_enabled());

    if (need_reschedule())
        irq_resched(r);

    enable_preemption();
}

void syscall_entry(regs_t *r)
{
    ASSERT(!are_interrupts_enabled());
    ASSERT(is_preemption_enabled());

    push_nested_interrupt(SYSCALL_SOFT_INTERRUPT);
    disable_preemption();
    enable_interrupts_forced();

    handle_syscall(r);

    disable_interrupts_forced();
    enable_preemption();
    pop_nested_interrupt();
    ASSERT(is_preemption_enabled());
}
