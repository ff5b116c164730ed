// The mutex goes to its waiters in the order in which they came. Threads line up at one mutex and
// move on to a second without a chance to be preempted in between; the two orders must be equal.

#include "support.h"

constexpr int THREADS = 128;

// Where a thread is, for the supervisor to show should they all get stuck.
enum stage : u8 {
    CREATED,
    SLEEPING,
    LOCKING_FIRST,
    HOLDING_FIRST,
    LEAVING_FIRST,
    LOCKING_SECOND,
    HOLDING_SECOND,
    SLEEPING_WITH_SECOND,
    LEAVING_SECOND,
    DONE,
    STAGES,
};

struct ordered_mutex {
    kmutex mutex; // guards the fields below
    int owners[THREADS];
    int owners_count;
};

static ordered_mutex first, second;
static stage stages[THREADS];
static bool all_joined;

static void record_owner(ordered_mutex *m)
{
    m->owners[m->owners_count++] = get_curr_tid();
}

static void kmutex_ord_th(void *arg)
{
    auto reach = [arg](stage s) { atomic_store(static_cast<stage *>(arg), s); };

    reach(SLEEPING);
    kernel_sleep(get_curr_tid() / 4 % 7);

    reach(LOCKING_FIRST);
    kmutex_lock(&first.mutex);
    reach(HOLDING_FIRST);
    record_owner(&first);

    reach(LEAVING_FIRST);
    disable_preemption();
    kmutex_unlock(&first.mutex);

    reach(LOCKING_SECOND);
    kmutex_lock(&second.mutex);
    ASSERT(is_preemption_enabled());
    reach(HOLDING_SECOND);
    record_owner(&second);

    reach(SLEEPING_WITH_SECOND);
    kernel_sleep(1);

    reach(LEAVING_SECOND);
    kmutex_unlock(&second.mutex);
    reach(DONE);
}

static void show_stages()
{
    int counts[STAGES] = {};
    for (const stage &s : stages)
        counts[atomic_load(&s)]++;

    for (int s = 0; s < STAGES; s++)
        printk("    state %d: %d threads\n", s, counts[s]);
}

static void kmutex_ord_supervisor_thread(void *)
{
    for (int tenths = 1; !atomic_load(&all_joined); tenths++) {
        kernel_sleep_ms(100);

        if (tenths % 50 == 0) {
            printk("[kmutex_ord_supervisor] %d sec elapsed\n", tenths / 10);
            show_stages();
        }
    }
}

SELF_TEST(kmutex_ord, se_med)
{
    kmutex_init(&first.mutex);
    kmutex_init(&second.mutex, KMUTEX_FL_ALLOW_LOCK_WITH_PREEMPT_DISABLED);
    first.owners_count = second.owners_count = 0;
    all_joined = false;

    int tids[THREADS];
    for (int i = 0; i < THREADS; i++) {
        stages[i] = CREATED;
        tids[i] = START_THREAD(&kmutex_ord_th, &stages[i]);
    }
    const int supervisor = START_THREAD(&kmutex_ord_supervisor_thread, nullptr);

    join(tids);
    atomic_store(&all_joined, true);
    join(supervisor);

    ASSERT(first.owners_count == THREADS && second.owners_count == THREADS);
    for (int i = 0; i < THREADS; i++)
        if (first.owners[i] != second.owners[i])
            panic("kmutex strong order test failed");

    kmutex_destroy(&first.mutex);
    kmutex_destroy(&second.mutex);
    se_end();
}
