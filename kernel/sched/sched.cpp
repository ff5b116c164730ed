// The task states, the list of runnable tasks, and the choice of the next one to run.

#include "internal.h"

#include <zomek/kernel/arch/cpu.h>
#include <zomek/kernel/interrupts.h>
#include <zomek/kernel/irq_guard.h>
#include <zomek/kernel/kthread.h>
#include <zomek/kernel/panic.h>
#include <zomek/kernel/sched.h>
#include <zomek/kernel/worker_thread.h>

int __disable_preempt = 1;
int __need_resched;

task *idle_task;
u64 idle_ticks;

// In the order in which they became runnable; stopped tasks and the idle thread too, but never a
// worker thread. Guarded by disabling interrupts, because a timer wakes tasks.
static constinit list runnable_tasks_list = empty_list(runnable_tasks_list);
static int runnable_tasks_count;

const char *const task_state_str[] = {"invalid", "runnable", "running", "sleeping", "zombie"};

void panic_wrong_task_state(const task *ti, task_state expected)
{
    panic("Task state (%s) != expected (%s)", task_state_str[ti->state], task_state_str[expected]);
}

static auto runnable_tasks()
{
    return list_of<&task::runnable_node>(runnable_tasks_list);
}

static bool belongs_on_runnable_list(const task *ti)
{
    if (ti->state == TASK_STATE_INVALID || ti->state > TASK_STATE_ZOMBIE)
        NOT_REACHED();
    return ti->state == TASK_STATE_RUNNABLE && !is_worker_thread(ti);
}

void task_add_to_state_list(task *ti)
{
    if (belongs_on_runnable_list(ti)) {
        list_add_tail(&runnable_tasks_list, &ti->runnable_node);
        runnable_tasks_count++;
    }
}

static void task_remove_from_state_list(task *ti)
{
    if (belongs_on_runnable_list(ti)) {
        list_remove(&ti->runnable_node);
        runnable_tasks_count--;
        ASSERT(runnable_tasks_count >= 0);
    }
}

// Interrupts are disabled.
static void set_state(task *ti, task_state new_state)
{
    ASSERT(ti->state != new_state);
    ASSERT(ti->state != TASK_STATE_ZOMBIE);

    task_remove_from_state_list(ti);
    ti->state = new_state;
    task_add_to_state_list(ti);
}

void task_change_state(task *ti, task_state new_state)
{
    irq_guard no_irqs;
    set_state(ti, new_state);
}

void task_change_state_idempotent(task *ti, task_state new_state)
{
    irq_guard no_irqs;
    if (ti->state != new_state)
        set_state(ti, new_state);
}

bool task_wake_if_sleeping(task *ti)
{
    irq_guard no_irqs;
    if (ti->state != TASK_STATE_SLEEPING)
        return false;

    set_state(ti, TASK_STATE_RUNNABLE);
    return true;
}

void sched_account_ticks()
{
    check_in_irq_handler(); // a tick is counted by the timer's interrupt alone
    task *curr = get_curr_task();
    ASSERT(curr != NULL);
    ASSERT(!is_preemption_enabled());

    sched_ticks &ticks = curr->ticks;
    ticks.timeslice++;
    ticks.total++;
    if (curr->running_in_kernel)
        ticks.total_kernel++;

    // The idle thread is on the list without wanting the processor, except in the middle of a
    // switch to it.
    if (curr != idle_task)
        ticks.weighted_ticks += max(runnable_tasks_count - 1, 0);

    const bool slice_is_over = !is_worker_thread(curr) && ticks.timeslice >= time_slice_ticks;
    if (slice_is_over || task_is_parked(curr) || curr->state != TASK_STATE_RUNNING)
        sched_set_need_resched();
}

static bool wants_processor(const task *ti)
{
    return ti != idle_task && !task_is_parked(ti);
}

static task *best_runnable_task()
{
    task *best = nullptr;

    for (task &ti : runnable_tasks()) {
        assert_task_state(&ti, TASK_STATE_RUNNABLE);

        if (!wants_processor(&ti))
            continue;
        if (ti.timer_ready)
            return &ti;
        if (!best || ti.ticks.weighted_ticks < best->ticks.weighted_ticks)
            best = &ti;
    }
    return best;
}

static task *choose_task(task *curr, bool asked_to_leave)
{
    if (task *worker = wth_get_runnable_thread())
        return worker;

    task *best = best_runnable_task();
    const bool may_stay = curr->state == TASK_STATE_RUNNING && !task_is_parked(curr);

    if (!best)
        return may_stay ? curr : idle_task;
    if (may_stay && !asked_to_leave && curr->ticks.weighted_ticks < best->ticks.weighted_ticks)
        return curr;
    return best;
}

void do_schedule()
{
    ASSERT(!is_preemption_enabled());

    const bool asked_to_leave = atomic_exchange(&__need_resched, 0);
    if (in_panic())
        return;

    task *curr = get_curr_task();
    task *selected;
    {
        irq_guard no_irqs;

        // A task whose timer ran out on its way to sleep has nothing left to sleep for.
        if (curr->timer_ready && curr->state != TASK_STATE_ZOMBIE) {
            curr->timer_ready = false;
            task_change_state_idempotent(curr, TASK_STATE_RUNNING);
            return;
        }

        selected = choose_task(curr, asked_to_leave);

        // The current task is on the list, and may be chosen from it, if it was woken on its way
        // to sleep.
        if (selected == curr && curr->state != TASK_STATE_RUNNING)
            set_state(curr, TASK_STATE_RUNNING);
        else if (selected != curr && curr->state == TASK_STATE_RUNNING)
            set_state(curr, TASK_STATE_RUNNABLE);
    }

    // Even a switch to the same task delivers its signals.
    if (selected != curr || pending_signals()) {
        ASSERT(!task_is_parked(selected));
        switch_to_task(selected);
    }
    curr->ticks.timeslice = 0;
}

bool save_regs_and_schedule(bool already_disabled)
{
    if (already_disabled) {
        ASSERT(get_preempt_disable_count() == 1);
    } else {
        ASSERT(get_preempt_disable_count() == 0);
        disable_preemption();
    }

    // A switch enables preemption for whichever task it resumes.
    const bool switched = asm_save_regs_and_schedule();
    if (!switched)
        enable_preemption();
    return switched;
}

static int count_tasks_wanting_processor()
{
    irq_guard no_irqs;

    int count = 0;
    for (const task &ti : runnable_tasks())
        count += wants_processor(&ti);
    return count;
}

void yield_until_last()
{
    do
        kernel_yield();
    while (count_tasks_wanting_processor() > 1);
    kernel_yield();
}

void wait_while_stopped()
{
    while (task_is_parked(get_curr_task()))
        yield_with_preemption_disabled();
}

void exit_current_task()
{
    ASSERT(get_preempt_disable_count() == 1);

    // Its stack is about to be freed, and only a zombie is never scheduled again.
    if (!in_currently_dying_task())
        panic("Curr task state (%s) != expected (%s)", task_state_str[get_curr_task()->state],
              task_state_str[TASK_STATE_ZOMBIE]);

    switch_to_initial_kernel_stack([] {
        free_mem_for_zombie_task(get_curr_task());
        do_schedule();
        NOT_REACHED();
    });
}

static void idle(void *)
{
    for (;;) {
        ASSERT(is_preemption_enabled());

        // With interrupts on, one could wake a task between the test and the halt.
        disable_interrupts_forced();
        if (need_reschedule() || count_tasks_wanting_processor() > 0) {
            enable_interrupts_forced();
            kernel_yield();
        } else {
            idle_ticks++;
            enable_interrupts_and_halt();
        }
    }
}

void init_sched()
{
    ASSERT(kernel_process_pi->pid == 0);
    ASSERT(kernel_process_pi->parent_pid == 0);
    set_kernel_process_pdir(__kernel_pdir);

    const int tid = kthread_create(&idle, 0, nullptr);
    if (tid < 0)
        panic("Unable to create the idle_task!");
    idle_task = get_task(tid);
}
