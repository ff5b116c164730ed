// The condition variable: signals, timeouts, and the two together.

#include "support.h"

static kcond cond;
static kmutex cond_mutex;

static void kcond_thread_test(void *)
{
    kmutex_guard lock(&cond_mutex);

    if (!kcond_wait(&cond, &cond_mutex))
        panic("[thread %i]: under lock, kcond_wait() FAILED\n", get_curr_tid());
    ASSERT(kmutex_is_curr_task_holding_lock(&cond_mutex));
    printk("[thread %i]: under lock, signal received\n", get_curr_tid());
}

static void kcond_thread_wait_ticks(void *)
{
    kmutex_guard lock(&cond_mutex);

    if (kcond_wait(&cond, &cond_mutex, TIMER_HZ / 2))
        panic("[kcond wait ticks] FAILED: kcond_wait() returned true.");
    printk("[kcond wait ticks] timed out, as expected\n");
}

static void kcond_thread_signal_generator(void *)
{
    {
        kmutex_guard lock(&cond_mutex);
        kernel_sleep(TIMER_HZ / 2);
        kcond_signal_all(&cond);
    }
    join(START_THREAD(&kcond_thread_wait_ticks, nullptr));
}

// A waiter that has timed out stays first in the queue until it runs again. A single signal must
// not be spent on it: if it is, the second thread never ends.
static void signal_past_a_timed_out_waiter()
{
    const int timed = START_THREAD(&kcond_thread_wait_ticks, nullptr);
    wait_until_asleep(timed);
    const int patient = START_THREAD(&kcond_thread_test, nullptr);
    wait_until_asleep(patient);

    {
        preempt_guard no_preempt;
        while (const task *ti = get_task(timed)) {
            if (atomic_load(&ti->state) != TASK_STATE_SLEEPING)
                break;
            halt();
        }
        kcond_signal_one(&cond);
    }
    join({timed, patient});
}

SELF_TEST(kcond, se_short)
{
    kmutex_init(&cond_mutex);
    kcond_init(&cond);

    int waiters[2];
    for (int &tid : waiters) {
        tid = START_THREAD(&kcond_thread_test, nullptr);
        wait_until_asleep(tid);
    }
    join(START_THREAD(&kcond_thread_signal_generator, nullptr));
    join(waiters);

    signal_past_a_timed_out_waiter();

    ASSERT(!kcond_is_anyone_waiting(&cond));
    kcond_destory(&cond);
    kmutex_destroy(&cond_mutex);
    se_end();
}
