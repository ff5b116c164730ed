// The mutex. Unlocking hands it straight to the longest waiter, so nobody can overtake.

#include <zomek/kernel/interrupts.h>
#include <zomek/kernel/sched.h>

void kmutex_init(kmutex *m, u32 flags)
{
    check_not_in_irq_handler();
    *m = unlocked_kmutex(*m, flags);
}

void kmutex_destroy(kmutex *m)
{
    *m = {};
}

bool kmutex_is_curr_task_holding_lock(const kmutex *m)
{
    return m->owner_task == get_curr_task();
}

static bool is_recursive(const kmutex *m)
{
    return m->flags & KMUTEX_FL_RECURSIVE;
}

static void give_to(kmutex *m, task *ti)
{
    ASSERT(m->lock_count == 0);
    m->owner_task = ti;
    m->lock_count = is_recursive(m) ? 1 : 0;
}

static bool try_relock(kmutex *m)
{
    if (!is_recursive(m) || !kmutex_is_curr_task_holding_lock(m))
        return false;

    ASSERT(m->lock_count > 0);
    m->lock_count++;
    return true;
}

// Not sleep_on(), which gives up its place in the queue whenever the task wakes: a timer that the
// task armed for some other purpose must cost it neither the mutex nor its turn.
static void wait_for_hand_over(kmutex *m)
{
    ASSERT(!kmutex_is_curr_task_holding_lock(m));

    prepare_to_wait_on(WOBJ_KMUTEX, m, 0, &m->wait_list);
    yield_with_preemption_disabled();

    while (!kmutex_is_curr_task_holding_lock(m)) {
        task_change_state(get_curr_task(), TASK_STATE_SLEEPING);
        yield_with_preemption_disabled();
    }
    ASSERT(!is_recursive(m) || m->lock_count == 1);
}

void kmutex_lock(kmutex *m)
{
    check_not_in_irq_handler();
    preempt_guard no_preempt;

    if (try_relock(m))
        return;

    if (m->flags & KMUTEX_FL_ALLOW_LOCK_WITH_PREEMPT_DISABLED) {
        ASSERT(get_preempt_disable_count() == 2);
        enable_preemption();
    }

    defer_stops();
    if (m->owner_task)
        wait_for_hand_over(m);
    else
        give_to(m, get_curr_task());
}

bool kmutex_trylock(kmutex *m)
{
    check_not_in_irq_handler();
    preempt_guard no_preempt;

    if (m->owner_task)
        return try_relock(m);

    defer_stops();
    give_to(m, get_curr_task());
    return true;
}

void kmutex_unlock(kmutex *m)
{
    check_not_in_irq_handler();
    ASSERT(kmutex_is_curr_task_holding_lock(m));

    if (is_recursive(m)) {
        ASSERT(m->lock_count > 0);
        if (m->lock_count > 1) {
            m->lock_count--;
            return;
        }
    }

    {
        preempt_guard no_preempt;
        m->owner_task = nullptr;
        m->lock_count = 0;

        if (wait_obj *first = waiters_of(m->wait_list).first()) {
            task *heir = container_of<&task::wobj>(first);
            give_to(m, heir);
            wake_up(heir);
        }
    }
    allow_stops();
}
