// The counting semaphore. Units are not handed over: a woken waiter takes them when it runs, and
// sleeps again if somebody was quicker.

#include <zomek/kernel/sched.h>
#include <zomek/kernel/timer.h>

void ksem_init(ksem *s, int value, int max)
{
    ASSERT(max == KSEM_NO_MAX || max > 0);
    *s = {.max = max, .counter = value, .wait_list = empty_list(s->wait_list)};
}

void ksem_destroy(ksem *s)
{
    ASSERT(list_is_empty(&s->wait_list));
    *s = {};
}

static int limit_of(const ksem *s)
{
    return s->max == KSEM_NO_MAX ? INT32_MAX : s->max;
}

static int ksem_do_wait(ksem *s, int units, int timeout_ticks)
{
    ASSERT(timeout_ticks >= 0 || timeout_ticks == KSEM_WAIT_FOREVER);

    preempt_guard no_preempt;
    const u64 start = get_ticks();

    while (s->counter < units) {
        u32 timeout = NO_TIMEOUT;
        if (timeout_ticks != KSEM_WAIT_FOREVER) {
            timeout = ticks_until(start + timeout_ticks);
            if (timeout == 0)
                return -ETIME;
        }
        sleep_on({WOBJ_SEM, s, u32(units), &s->wait_list}, timeout);
    }

    s->counter -= units;
    return 0;
}

int ksem_wait(ksem *s, int units, int timeout_ticks)
{
    ASSERT(units > 0);
    if (units > limit_of(s))
        return -EINVAL;

    // Units are set aside for a waiter that is woken, so it must get to take them.
    defer_stops();
    const int rc = ksem_do_wait(s, units, timeout_ticks);
    allow_stops();
    return rc;
}

int ksem_signal(ksem *s, int units)
{
    ASSERT(units > 0);
    preempt_guard no_preempt;

    if (units > limit_of(s))
        return -EINVAL;
    if (s->counter > limit_of(s) - units)
        return -EDQUOT;
    s->counter += units;

    int budget = s->counter;
    for (wait_obj &waiter : waiters_of(s->wait_list)) {
        wait_obj *wo = &waiter;
        const int wait_units = wo->extra;
        ASSERT(wo->type == WOBJ_SEM);
        ASSERT(wait_units > 0);

        if (wait_units <= budget) {
            budget -= wait_units;
            wake_up(container_of<&task::wobj>(wo));
        }
    }
    return 0;
}
