// The switch from one task to another.
//
// Nothing of the outgoing task is saved here: its registers are already in the record that it made
// when it was interrupted or yielded. The switch sets the stage and pops the other task's record.

#include "descriptors.h"

#include <zomek/kernel/arch/task_fpu.h>
#include <zomek/kernel/panic.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/sched.h>

// Records where a task stopped, and later resumes a task from such a record. An entry path stores
// the record's address in the current task; once a next task is chosen, switch_to_task prepares
// its address space, signals, FPU state and kernel stack, and ends by popping its record. The
// switch needs preemption disabled, and its last part runs with interrupts disabled too, so that
// no handler sees it half done.
void save_current_task_state(regs_t *r, bool from_irq)
{
    task *curr = get_curr_task();
    ASSERT(curr != NULL);

    // The task resumes with these saved flags, and the checks before a switch panic on a record
    // that has interrupts off.
    if (from_irq)
        r->eflags |= EFLAGS_IF;
    curr->state_regs = r;
}

void set_current_task_in_user_mode()
{
    ASSERT(!is_preemption_enabled());

    task *curr = get_curr_task();
    curr->running_in_kernel &= ~IN_SYSCALL_FLAG;
    task_info_reset_kernel_stack(curr);
}

void kernel_yield_entry(regs_t *r)
{
    // Saved before scheduling, because the task continues from r when it is next chosen.
    save_current_task_state(r, true);
    check_not_in_irq_handler();
    do_schedule();
}

static const char *debug_name(const task *ti)
{
    const char *name = ti->kthread_name ? ti->kthread_name : ti->pi->debug_cmdline;
    return name ? name : "";
}

static void *first_word(const k_sigset &set)
{
    return reinterpret_cast<void *>(set.words[0]);
}

[[noreturn, gnu::cold]] static void panic_resuming_without_interrupts(task *curr, task *next)
{
    printk("[sched] task: %d (%p, %s) => %d (%p, %s)\n", curr->tid, curr, debug_name(curr),
           next->tid, next, debug_name(next));

    // For a task stopped in user mode, ebp belongs to the program and would not lead through
    // kernel frames.
    if (next->running_in_kernel)
        dump_stacktrace(next->state_regs->ebp, next->pi->pdir);

    panic("[sched] Next task does not have interrupts enabled. In kernel: %u, timer_ready: %u, "
          "is_sigsuspend: %u, sa_pending: %p, sa_fault_pending: %p, sa_mask: %p, sa_old_mask: %p",
          next->running_in_kernel, next->timer_ready, next->in_sigsuspend,
          first_word(next->sa_pending), first_word(next->sa_fault_pending),
          first_word(next->sa_mask), first_word(next->sa_old_mask));
}

static void switch_to_task_safety_checks(task *curr, task *next)
{
    static bool left_boot_context;

    // One switch may start with interrupts off, the one that leaves the boot context; a second one
    // panics.
    if (!are_interrupts_enabled()) {
        if (left_boot_context)
            panic("Cannot switch away from task with interrupts disabled");
        left_boot_context = true;
    }

    if (!(next->state_regs->eflags & EFLAGS_IF))
        panic_resuming_without_interrupts(curr, next);
}

void switch_to_task(task *ti)
{
    task *curr = get_curr_task();
    regs_t *state = ti->state_regs;

    ASSERT(curr != NULL);
    ASSERT(!is_preemption_enabled());
    check_not_in_irq_handler();

    // The current task may be chosen again, and is then exempt from these state checks.
    if (ti != curr) {
        ASSERT(curr->state != TASK_STATE_RUNNING);
        assert_task_state(ti, TASK_STATE_RUNNABLE);
    }
    switch_to_task_safety_checks(curr, ti);

    task_change_state_idempotent(ti, TASK_STATE_RUNNING);
    ti->ticks.timeslice = 0;

    // A kernel thread borrows whichever address space is there.
    const bool is_user = !is_kernel_thread(ti);
    if (is_user) {
        if (get_curr_pdir() != ti->pi->pdir)
            set_curr_pdir(ti->pi->pdir);

        // Comes after the change of page directory, so that it works in the address space of ti.
        if (!ti->running_in_kernel)
            process_signals(ti, sig_in_usermode, state);
    }
    fpu_switch_to(ti);

    disable_interrupts_forced();
    nested_interrupts_drop_top_syscall();

    if (is_user) {
        set_kernel_stack(task_kernel_stack_top(ti));

        // A system call entry dropped above belonged to the outgoing task; a task that stopped
        // inside a system call needs its own back.
        if (ti->running_in_kernel & IN_SYSCALL_FLAG)
            push_nested_interrupt(SYSCALL_SOFT_INTERRUPT);
        else if (!ti->running_in_kernel)
            task_info_reset_kernel_stack(ti);
    }

    // Interrupts are still off, so no preemption can come between this and the popping of the
    // record, which turns them on again.
    enable_preemption();
    ASSERT(is_preemption_enabled());

    __current = ti;
    ti->timer_ready = false;
    context_switch(state);
}
