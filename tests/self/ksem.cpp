// The semaphore: who is woken by how many units, and how a wait or a signal fails.

#include "support.h"

// Takes one semaphore, which starts with no units, through three scenarios in a fixed order.
// Waiter threads block for a number of units each, while the test thread signals and then looks at
// who got through and what is left on the counter. The first two scenarios consume what they
// signal, so the next begins at 0. The last leaves 1 unit behind.
constexpr int MAX_UNITS = 1000;
constexpr int WAITERS = 4;

struct waiter {
    int units;
    bool done;
};

struct step {
    int units;          // signalled
    int counter;        // left once the woken have run
    bool done[WAITERS]; // by then
};

constexpr int WANTED[WAITERS] = {1, 3, 5, 10};
// The counter carries over from row to row. 2 units serve the waiter for 1 and leave 1; 9 more
// make 10, which serve 3 and 5 and leave 2; 5 more make 7, too few for 10; the last 3 make exactly
// 10 and leave 0.
constexpr step STEPS[] = {
    {2, 1, {true, false, false, false}},
    {9, 2, {true, true, true, false}},
    {5, 7, {true, true, true, false}},
    {3, 0, {true, true, true, true}},
};

static ksem sem;

static void ksem_test_wait_thread(void *arg)
{
    auto *w = static_cast<waiter *>(arg);

    ASSERT(ksem_wait(&sem, w->units, KSEM_WAIT_FOREVER) == 0);
    w->done = true;
}

static int start_waiter(waiter *w, int units)
{
    *w = {.units = units, .done = false};

    const int tid = START_THREAD(ksem_test_wait_thread, w);
    // A signal must find the waiter already blocked, or it would not test waking at all.
    wait_until_asleep(tid);
    return tid;
}

static void check(const waiter (&waiters)[WAITERS], const step &expected)
{
    bool as_expected = sem.counter == expected.counter;
    for (int i = 0; i < WAITERS; i++)
        as_expected &= waiters[i].done == expected.done[i];
    if (as_expected)
        return;

    printk("After %d units the counter is %d, expected %d\n", expected.units, sem.counter,
           expected.counter);
    for (const waiter &w : waiters)
        printk("    waiter for %2d units: %s\n", w.units, w.done ? "done" : "waiting");
    panic("ksem test failure");
}

static void wake_in_steps()
{
    waiter waiters[WAITERS];
    int tids[WAITERS];
    for (int i = 0; i < WAITERS; i++)
        tids[i] = start_waiter(&waiters[i], WANTED[i]);

    for (const step &s : STEPS) {
        ASSERT(ksem_signal(&sem, s.units) == 0);
        // `done` is set by the waiter itself after its wait returns, so the woken must run before
        // the check.
        yield_until_last();
        check(waiters, s);
    }
    // The threads write into `waiters` on this stack, so they must end before it goes.
    join(tids);
}

static void overtake_a_larger_waiter()
{
    waiter large, small;
    const int large_tid = start_waiter(&large, 5);
    const int small_tid = start_waiter(&small, 2);

    // The larger waiter came first but needs 5, so 2 units must pass it by.
    ksem_signal(&sem, 2);
    join(small_tid);
    ASSERT(!large.done);

    ksem_signal(&sem, 5);
    join(large_tid);
}

static void fail_and_leave_no_trace()
{
    ASSERT(ksem_wait(&sem, MAX_UNITS + 1, KSEM_WAIT_FOREVER) == -EINVAL);
    ASSERT(ksem_signal(&sem, MAX_UNITS + 1) == -EINVAL);
    // With 1 unit there, MAX_UNITS more would make 1001, one over the limit.
    ASSERT(ksem_signal(&sem, 1) == 0);
    ASSERT(ksem_signal(&sem, MAX_UNITS) == -EDQUOT);

    // Two units are wanted and one is there, so both waits must time out, taking neither that unit
    // nor a place in the list with them.
    ASSERT(ksem_wait(&sem, 2, 0) == -ETIME);
    ASSERT(ksem_wait(&sem, 2, 3) == -ETIME);
    ASSERT(list_is_empty(&sem.wait_list) && sem.counter == 1);
}

SELF_TEST(ksem, se_short)
{
    ksem_init(&sem, 0, MAX_UNITS);

    wake_in_steps();
    overtake_a_larger_waiter();
    fail_and_leave_no_trace();

    ksem_destroy(&sem);
    se_end();
}
