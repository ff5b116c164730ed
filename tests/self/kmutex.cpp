// The mutex: exclusion, and recursion.

#include "support.h"

static kmutex test_mutex;

static void sek_thread(void *)
{
    constexpr int ITERATIONS = 100'000;

    for (int i = 0; i < ITERATIONS; i++) {
        if (se_is_stop_requested()) {
            printk("sek_thread: STOP at iter %d/%d\n", i, ITERATIONS);
            return;
        }

        {
            kmutex_guard lock(&test_mutex);
            kernel_yield();
            switch_shared_values();
            kernel_yield();
        }
        debug_no_deadlock_set_report_progress();
    }
}

SELF_TEST(kmutex, se_med)
{
    kmutex_init(&test_mutex);
    reset_shared_values();
    debug_reset_no_deadlock_set();
    debug_add_task_to_no_deadlock_set(get_curr_tid());

    int tids[3];
    for (int &tid : tids) {
        preempt_guard no_preempt; // it must be in the set before it reports progress
        tid = START_THREAD(sek_thread, nullptr);
        debug_add_task_to_no_deadlock_set(tid);
    }
    join(tids);

    for (int tid : tids)
        debug_remove_task_from_no_deadlock_set(tid);
    debug_reset_no_deadlock_set();
    kmutex_destroy(&test_mutex);
    se_end();
}

static void test_kmutex_thread(void *)
{
    kmutex_guard lock(&test_mutex);
    printk("%d) under lock..\n", get_curr_tid());

    for (u32 i = 0; i < 1u << 27; i++)
        compiler_barrier();
    ASSERT(kmutex_is_curr_task_holding_lock(&test_mutex));
}

// The argument points to where the result goes.
static void test_kmutex_thread_trylock(void *arg)
{
    const bool locked = kmutex_trylock(&test_mutex);
    *static_cast<bool *>(arg) = locked;

    printk("3) trylock returned %s\n", locked ? "TRUE" : "FALSE");
    if (locked)
        kmutex_unlock(&test_mutex);
}

static bool another_thread_can_lock()
{
    bool locked;
    join(START_THREAD(&test_kmutex_thread_trylock, &locked));
    return locked;
}

SELF_TEST(kmutex_rec, se_med)
{
    kmutex_init(&test_mutex, KMUTEX_FL_RECURSIVE);

    kmutex_lock(&test_mutex);
    kmutex_lock(&test_mutex);
    if (!kmutex_trylock(&test_mutex))
        panic("kmutex_trylock() failed on the same thread");

    for (int depth = 3; depth > 0; depth--) {
        ASSERT(!another_thread_can_lock());
        kmutex_unlock(&test_mutex);
    }
    ASSERT(another_thread_can_lock());

    bool either_way;
    const int tids[] = {
        START_THREAD(&test_kmutex_thread, nullptr),
        START_THREAD(&test_kmutex_thread, nullptr),
        START_THREAD(&test_kmutex_thread_trylock, &either_way),
    };
    join(tids);

    kmutex_destroy(&test_mutex);
    se_end();
}
