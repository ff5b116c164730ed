// Waiting for several conditions at once.

#include "support.h"

// Watches two condition variables through one waiter object, whose element i stands for conds[i].
// First, two threads signal one condition each while a third collects both signals, and the round
// is repeated if a signal was sent before the waiter was ready. Then a signal arrives while the
// waiting thread is blocked on a mutex. Both parts share the conditions, so each must leave nobody
// waiting on them.
constexpr u32 CONDS = 2;

static kcond conds[CONDS];
static bool signal_was_sent;

static mobj_waiter *watch_all_conds()
{
    mobj_waiter *w = allocate_mobj_waiter(CONDS);
    ASSERT(w);

    for (u32 i = 0; i < CONDS; i++)
        mobj_waiter_set(w, i, WOBJ_KCOND, &conds[i], &conds[i].wait_list);
    return w;
}

static void mobj_waiter_sig_thread(void *arg)
{
    auto *cond = static_cast<kcond *>(arg);

    // Half a second for conds[0], a whole one for conds[1].
    kernel_sleep((cond - conds + 1) * TIMER_HZ / 2);
    // Set before the signal: a waiter that has registered and still reads false knows that both
    // signals are yet to come.
    atomic_store(&signal_was_sent, true);
    kcond_signal_one(cond);
}

static void collect_signals(mobj_waiter *w)
{
    for (u32 seen = 0; seen < CONDS;) {
        ASSERT(mobj_waiter_sleep(w) == 0);
        const u32 seen_before = seen;

        // One sleep may end with both signalled, so each element is looked at every time.
        for (u32 i = 0; i < CONDS; i++) {
            if (mwobj_elem_is_signalled(&w->elems[i])) {
                printk("[wait th ]    -> condition #%u was signaled\n", i);
                // Without this the same signal would be counted again on the next pass.
                mobj_waiter_reset2(w, i);
                seen++;
            }
        }
        ASSERT(seen > seen_before);
    }
}

// The argument points to where it says whether it started in time.
static void mobj_waiter_wait_thread(void *arg)
{
    mobj_waiter *w = watch_all_conds();

    const bool in_time = !atomic_load(&signal_was_sent);
    if (in_time)
        collect_signals(w);

    *static_cast<bool *>(arg) = in_time;
    free_mobj_waiter(w);
}

static bool wait_for_two_signals()
{
    bool in_time;
    // Must be cleared before the threads start, as a retry finds it true from the round before.
    signal_was_sent = false;

    join({
        START_THREAD(&mobj_waiter_sig_thread, &conds[0]),
        START_THREAD(&mobj_waiter_sig_thread, &conds[1]),
        START_THREAD(&mobj_waiter_wait_thread, &in_time),
    });
    return in_time;
}

static void mobj_waiter_lock_thread(void *mutex)
{
    // Registered before the mutex is requested, so that the signal finds the waiter while the
    // thread is blocked there.
    mobj_waiter *w = watch_all_conds();
    kmutex_guard lock(static_cast<kmutex *>(mutex));

    ASSERT(mobj_waiter_sleep(w) == 0);
    ASSERT(mwobj_elem_is_signalled(&w->elems[0]) && !mwobj_elem_is_signalled(&w->elems[1]));
    free_mobj_waiter(w);
}

// As poll does when a pipe is busy. The signal must neither end that wait nor be lost.
static void signal_while_waiter_is_blocked_on_a_mutex()
{
    kmutex mutex;
    kmutex_init(&mutex);
    kmutex_lock(&mutex);

    const int tid = START_THREAD(&mobj_waiter_lock_thread, &mutex);
    // The mutex is held here, so the thread cannot get past its guard and sleeps there.
    wait_until_asleep(tid);
    kcond_signal_all(&conds[0]);
    // Still queued at the mutex: the signal did not end that wait.
    ASSERT(!list_is_empty(&mutex.wait_list));

    kmutex_unlock(&mutex);
    join(tid);
}

SELF_TEST(mobj_waiter, se_short)
{
    for (kcond &cond : conds)
        kcond_init(&cond);

    while (!wait_for_two_signals())
        printk("A signal came before the waiter: once more\n");
    signal_while_waiter_is_blocked_on_a_mutex();

    for (kcond &cond : conds)
        ASSERT(!kcond_is_anyone_waiting(&cond));
    se_end();
}
