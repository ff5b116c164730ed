// The condition variable.

#include <zomek/kernel/interrupts.h>
#include <zomek/kernel/panic.h>
#include <zomek/kernel/task.h>

void kcond_init(kcond *c)
{
    check_not_in_irq_handler();
    list_init(&c->wait_list);
}

void kcond_destory(kcond *c)
{
    *c = {};
}

bool kcond_is_anyone_waiting(const kcond *c)
{
    preempt_guard no_preempt;
    return !list_is_empty(&c->wait_list);
}

// sleep_on() or sleep_on_interruptible().
using sleep_func = int (*)(const wait_target &, u32 timeout);

static int wait_with_preemption_disabled(kcond *c, u32 timeout, sleep_func sleep)
{
    check_not_in_irq_handler();
    return sleep({WOBJ_KCOND, c, 0, &c->wait_list}, timeout);
}

static int wait_with_mutex(kcond *c, kmutex *m, u32 timeout, sleep_func sleep)
{
    ASSERT(!m || kmutex_is_curr_task_holding_lock(m));

    int rc;
    {
        preempt_guard no_preempt;
        if (m)
            kmutex_unlock(m);
        rc = wait_with_preemption_disabled(c, timeout, sleep);
    }

    if (m)
        kmutex_lock(m);
    return rc;
}

bool kcond_wait(kcond *c, kmutex *m, u32 timeout)
{
    return wait_with_mutex(c, m, timeout, sleep_on) == 0;
}

bool kcond_wait(kcond *c, const preempt_guard &, u32 timeout)
{
    return wait_with_preemption_disabled(c, timeout, sleep_on) == 0;
}

int kcond_wait_interruptible(kcond *c, kmutex *m, u32 timeout)
{
    return wait_with_mutex(c, m, timeout, sleep_on_interruptible);
}

int kcond_wait_interruptible(kcond *c, const preempt_guard &, u32 timeout)
{
    return wait_with_preemption_disabled(c, timeout, sleep_on_interruptible);
}

// Between two of its sleeps the element's task may be waiting for something else, a pipe's mutex
// say. It is left to that, and finds the element signalled when it next looks.
static void signal_element(mwobj_elem *e)
{
    ASSERT(e->type == WOBJ_KCOND);

    wait_obj_reset(&e->wobj);
    if (e->ti->wobj.type == WOBJ_MWO_WAITER)
        wake_up(e->ti);
}

// Whether the waiter can be counted on to act on the signal. One that has timed out cannot, and is
// left to unlink itself; nor can one that is stopped.
static bool signal_sleeper(wait_obj *wo)
{
    ASSERT(wo->type == WOBJ_KCOND);
    task *ti = container_of<&task::wobj>(wo);

    if (in_panic()) {
        wait_obj_reset(wo);
        return ti == get_curr_task();
    }

    if (ti->state != TASK_STATE_SLEEPING)
        return false;

    wake_up(ti);
    return !task_is_parked(ti);
}

// Elements only watch, and consume nothing, so every one of them hears of every signal.
static void kcond_signal_int(kcond *c, bool wake_all)
{
    check_not_in_irq_handler();
    preempt_guard no_preempt;

    if (in_panic())
        keep_panic_wakeup();

    bool taken = false;
    for (wait_obj &wo : waiters_of(c->wait_list)) {
        if (wo.type == WOBJ_MWO_ELEM)
            signal_element(container_of<&mwobj_elem::wobj>(&wo));
        else if (wake_all || !taken)
            taken = signal_sleeper(&wo);
    }
}

void kcond_signal_one(kcond *c)
{
    kcond_signal_int(c, false);
}

void kcond_signal_all(kcond *c)
{
    kcond_signal_int(c, true);
}
