// The scheduler: which task runs, and the ways in which a task gives up the processor.
//
// Worker threads go first, then a task whose timer has just woken it, then the task that has kept
// others waiting least. A task is preempted only on the way out of an interrupt.

#pragma once

#include <zomek/kernel/preempt.h>
#include <zomek/kernel/task.h>

constexpr u32 time_slice_ticks = 10;

extern int __need_resched;

extern task *idle_task;
extern u64 idle_ticks; // how often the idle thread has halted the processor

inline bool need_reschedule()
{
    return atomic_load(&__need_resched);
}

inline void sched_set_need_resched()
{
    atomic_store(&__need_resched, 1);
}

inline void set_current_task_in_kernel()
{
    ASSERT(!is_preemption_enabled());
    get_curr_task()->running_in_kernel |= IN_SYSCALL_FLAG;
}

void init_sched();

// These keep the list of runnable tasks in step, and work in interrupt handlers too.
void task_change_state(task *ti, task_state new_state);
void task_change_state_idempotent(task *ti, task_state new_state);

// Makes the task runnable if it sleeps, and says whether it did. Its wait object stays as it is.
bool task_wake_if_sleeping(task *ti);

// Charges a tick to the current task. For the timer interrupt.
void sched_account_ticks();

// Switches to the task that should run, and returns only if that is the current one. Preemption is
// disabled exactly once, and the current task's registers are saved or no longer wanted.
extern "C" void do_schedule();

// The kernel's yield. True if other tasks ran meanwhile; preemption is enabled on return.
bool save_regs_and_schedule(bool already_disabled);

// Lets another task run, if there is one. Preemption must be enabled.
inline bool kernel_yield()
{
    sched_set_need_resched();
    return save_regs_and_schedule(false);
}

// For a caller that has disabled preemption exactly once, and finds it so again afterwards.
inline void yield_with_preemption_disabled()
{
    save_regs_and_schedule(true);
    disable_preemption();
}

// Yields until the other tasks have had their turn.
void yield_until_last();

// Returns once the current task, which holds no lock, is not `stopped`: how a vfork parent waits
// and how a task obeys its own stop. Preemption is disabled exactly once, before and after.
void wait_while_stopped();

// The end of every task. The current one, a zombie with preemption disabled exactly once, leaves
// its stack and frees it, and its record too if nobody is going to collect that.
[[noreturn]] void exit_current_task();

// A task that stopped with a lock in hand would hang everyone who needs the lock, perhaps the very
// shell that could continue it. So locks bracket their use with these, and a stopped task runs on
// until it has closed the last bracket.
inline void defer_stops()
{
    get_curr_task()->locks_held++;
}

inline void allow_stops()
{
    task *curr = get_curr_task();
    ASSERT(curr->locks_held > 0);

    if (--curr->locks_held == 0 && curr->stopped) [[unlikely]] {
        sched_set_need_resched();
        if (is_preemption_enabled())
            save_regs_and_schedule(false);
    }
}
