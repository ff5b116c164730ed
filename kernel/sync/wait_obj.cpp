// Going to sleep and being woken.

#include <zomek/kernel/arch/cpu.h>
#include <zomek/kernel/interrupts.h>
#include <zomek/kernel/irq_guard.h>
#include <zomek/kernel/panic.h>
#include <zomek/kernel/sched.h>
#include <zomek/kernel/timer.h>

void wait_obj_set(wait_obj *wo, wo_type type, void *ptr, u32 extra, list *wait_list)
{
    preempt_guard no_preempt;
    ASSERT(list_node_is_null(&wo->wait_list_node) || list_node_is_empty(&wo->wait_list_node));

    wo->ptr = ptr;
    wo->extra = extra;
    wo->type = type;

    if (wait_list)
        list_add_tail(wait_list, &wo->wait_list_node);
    else
        list_node_init(&wo->wait_list_node);
}

void *wait_obj_reset(wait_obj *wo)
{
    preempt_guard no_preempt;
    void *ptr = wo->ptr;

    if (wo->type != WOBJ_NONE) {
        list_remove(&wo->wait_list_node);
        *wo = {};
    }
    return ptr;
}

void prepare_to_wait_on(wo_type type, void *ptr, u32 extra, list *wait_list)
{
    ASSERT(!is_preemption_enabled());
    task *ti = get_curr_task();

    wait_obj_set(&ti->wobj, type, ptr, extra, wait_list);
    if (in_panic())
        return;

    ASSERT(ti->state != TASK_STATE_SLEEPING);
    task_change_state(ti, TASK_STATE_SLEEPING);
}

// During a panic, the interrupt depth of the deepest signal since the sleeper last woke, or -1.
// Guarded by disabling interrupts.
static int panic_wakeup_depth = -1;

static int interrupt_depth()
{
    return atomic_load(&__in_irq_count);
}

void keep_panic_wakeup()
{
    irq_guard no_irqs;
    panic_wakeup_depth = max(panic_wakeup_depth, interrupt_depth());
}

// No other task will ever run again, but the panic debugger still waits for its keys, which an
// interrupt handler announces. That handler may run between the sleeper's test and its sleep, so a
// signal from an interrupt above the sleeper ends the sleep at once, and the sleeper tests again.
static int sleep_during_panic(const wait_target &target)
{
    wait_obj *wo = &get_curr_task()->wobj;
    const bool interrupts_on = are_interrupts_enabled();
    irq_guard no_irqs;
    const int depth = interrupt_depth();

    wait_obj_reset(wo);
    wait_obj_set(wo, target.type, target.ptr, target.extra, target.wait_list);
    while (wo->type != WOBJ_NONE && panic_wakeup_depth <= depth) {
        if (interrupts_on)
            enable_interrupts_and_halt();
        else
            halt();
        disable_interrupts_forced();
    }

    wait_obj_reset(wo);
    panic_wakeup_depth = -1;
    return 0;
}

int sleep_on(const wait_target &target, u32 timeout)
{
    if (in_panic()) [[unlikely]]
        return sleep_during_panic(target);

    task *curr = get_curr_task();
    prepare_to_wait_on(target.type, target.ptr, target.extra, target.wait_list);
    if (timeout != NO_TIMEOUT)
        task_set_wakeup_timer(curr, timeout);

    yield_with_preemption_disabled();

    bool timer_ran_out = false;
    if (timeout != NO_TIMEOUT) {
        timer_ran_out = task_cancel_wakeup_timer(curr) == 0;

        // It may have run out only now, after the wake-up, and would cut the next sleep short.
        curr->timer_ready = false;
    }

    // With something to wait for, a waker that got there first has taken the wait object back.
    const bool was_woken = target.type != WOBJ_NONE && curr->wobj.type == WOBJ_NONE;
    if (was_woken)
        return 0;

    wait_obj_reset(&curr->wobj);
    return timer_ran_out ? -ETIME : 0;
}

int sleep_on_interruptible(const wait_target &target, u32 timeout)
{
    ASSERT(!is_preemption_enabled());

    if (pending_signals() && !in_panic())
        return -EINTR;
    return sleep_on(target, timeout);
}

// The current task may be the sleeper: the switch away from it can itself wake it.
void wake_up(task *ti)
{
    preempt_guard no_preempt;
    wait_obj_reset(&ti->wobj);
    task_wake_if_sleeping(ti);
}

void interrupt_sleep(task *ti)
{
    preempt_guard no_preempt;
    const bool waits_for_lock = ti->wobj.type == WOBJ_KMUTEX || ti->wobj.type == WOBJ_SEM;

    if (ti->state == TASK_STATE_SLEEPING && !waits_for_lock)
        wake_up(ti);
}
