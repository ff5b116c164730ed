// The reader-writer locks: each keeps writers apart from everybody, and lets the side that it
// prefers finish first.

#include "support.h"

#include <zomek/kernel/rwlock.h>

constexpr int THREADS_PER_SIDE = 20;
constexpr int ITERATIONS = 1000;
constexpr int RETRY_COUNT = 4;

// The readers, or the writers.
struct side {
    const char *name;
    void (*lock)();
    void (*work)();
    void (*unlock)();

    int running = 0;
    int tids[THREADS_PER_SIDE] = {};
};

static void rwlock_thread(void *arg)
{
    auto *s = static_cast<side *>(arg);

    for (int i = 0; i < ITERATIONS && !se_is_stop_requested(); i++) {
        s->lock();
        s->work();
        s->unlock();
    }
    atomic_fetch_sub(&s->running, 1);
}

// Whether any thread of `other` is still running when those of `joined` have all ended.
static bool outlasts(side *other, side *joined)
{
    reset_shared_values();
    {
        preempt_guard no_preempt; // no head start for anybody
        joined->running = other->running = THREADS_PER_SIDE;

        for (int i = 0; i < THREADS_PER_SIDE; i++) {
            joined->tids[i] = START_THREAD(&rwlock_thread, joined);
            other->tids[i] = START_THREAD(&rwlock_thread, other);
        }
    }

    join(joined->tids);
    const int left = atomic_load(&other->running);
    printk("After joining the %s, %d %s are running\n", joined->name, left, other->name);

    join(other->tids);
    return left > 0;
}

// A preference is not a guarantee, so an unlucky schedule gets another chance.
static void expect_outlasts(side *other, side *joined, bool expected)
{
    for (int retry = 0; !se_is_stop_requested(); retry++) {
        ASSERT(retry < RETRY_COUNT);
        if (outlasts(other, joined) == expected)
            return;
    }
}

template <auto &Lock, auto Shlock, auto Shunlock, auto Exlock, auto Exunlock>
static void test_rwlock(bool prefers_readers)
{
    side readers = {"readers", [] { Shlock(&Lock); }, check_shared_values, [] { Shunlock(&Lock); }};
    side writers = {"writers", [] { Exlock(&Lock); }, switch_shared_values,
                    [] { Exunlock(&Lock); }};

    expect_outlasts(&writers, &readers, prefers_readers);
    expect_outlasts(&readers, &writers, !prefers_readers);
}

SELF_TEST(rwlock_rp, se_med)
{
    static rwlock_rp lock;

    rwlock_rp_init(&lock);
    test_rwlock<lock, rwlock_rp_shlock, rwlock_rp_shunlock, rwlock_rp_exlock, rwlock_rp_exunlock>(
        true);
    rwlock_rp_destroy(&lock);
    se_end();
}

SELF_TEST(rwlock_wp, se_med)
{
    static rwlock_wp lock;

    rwlock_wp_init(&lock, false);
    test_rwlock<lock, rwlock_wp_shlock, rwlock_wp_shunlock, rwlock_wp_exlock, rwlock_wp_exunlock>(
        false);
    rwlock_wp_destroy(&lock);
    se_end();
}
