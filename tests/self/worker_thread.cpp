// Worker threads: no job is lost, however full the queue, and a job may sleep.

#include "support.h"

#include <zomek/kernel/worker_thread.h>

// Queues jobs that add to one shared counter and compares it with the number queued. Every test
// starts with begin_counting, which zeroes the counter, and lets its counting jobs finish before
// it ends, or they would add to the count of the next. A stuck worker is told from a slow one by a
// counter that stays the same over several looks.
static u32 g_counter;

static void counting_job(void *)
{
    atomic_fetch_add(&g_counter, 1);
}

static u32 jobs_done()
{
    return atomic_load(&g_counter);
}

static worker_thread *begin_counting()
{
    g_counter = 0;
    worker_thread *worker = wth_find_worker(WTH_PRIO_LOWEST);
    ASSERT(wth_get_task(worker)->worker_thread == worker);
    return worker;
}

// A full queue yields to the worker. Waiting for the timer would not do: every attempt disables
// preemption, so a tick that lands inside one cannot switch, and a fast processor makes all the
// attempts within one time slice.
static void enqueue_insistently(worker_thread *worker, wth_func func, void *arg)
{
    constexpr int ATTEMPTS = 500'000;

    // Gives up after two rounds in a row of 500,000 refusals each with no job done; any progress
    // starts the count anew.
    for (int stalls = 0; stalls < 2;) {
        const u32 done_before = jobs_done();

        for (int i = 0; i < ATTEMPTS; i++) {
            if (wth_enqueue_on(worker, func, arg))
                return;
            kernel_yield();
        }
        stalls = jobs_done() == done_before ? stalls + 1 : 0;
    }
    panic("It seems that jobs don't get executed");
}

static void wait_for_jobs(u32 total)
{
    for (int stalls = 0; jobs_done() < total;) {
        const u32 done_before = jobs_done();
        // One tick while jobs get done, ten after a look that saw none. The fourth such look in a
        // row panics, after 1 + 10 + 10 + 10 = 31 ticks.
        kernel_sleep(stalls ? 10 : 1);

        stalls = jobs_done() == done_before ? stalls + 1 : 0;
        if (stalls == 4)
            panic("It seems that jobs don't get executed");
    }
}

struct flood {
    u32 tot_iters;
    u64 start_cycles;
    kmutex mutex;
    kcond ended;
};

static void end_of_flood_job(void *arg)
{
    auto *f = static_cast<flood *>(arg);
    const u32 tot_iters = f->tot_iters;

    // This job is queued only after the counter has reached the total, and nothing adds to it
    // afterwards.
    ASSERT(g_counter == tot_iters);
    printk("[se_wth] Avg. cycles per job: %llu\n", (rdtsc() - f->start_cycles) / tot_iters);

    kmutex_guard lock(&f->mutex);
    kcond_signal_one(&f->ended);
}

SELF_TEST(wth, se_short)
{
    static flood f;
    worker_thread *worker = begin_counting();

    kmutex_init(&f.mutex);
    kcond_init(&f.ended);
    // Ten times what the queue holds, so they can be queued only if the worker keeps making room.
    f.tot_iters = 10 * wth_get_queue_size(worker);
    f.start_cycles = rdtsc();

    for (u32 i = 0; i < f.tot_iters; i++)
        enqueue_insistently(worker, counting_job, nullptr);
    wait_for_jobs(f.tot_iters);

    // Taken before the job is queued: the job needs the mutex to signal, so it cannot do so until
    // kcond_wait has given it up, and the wakeup is not missed.
    kmutex_guard lock(&f.mutex);
    enqueue_insistently(worker, end_of_flood_job, &f);
    kcond_wait(&f.ended, &f.mutex);
    se_end();
}

static void sleeping_job(void *)
{
    // Counted before the sleep, so the counter tells how many jobs have begun, not how many have
    // ended.
    counting_job(nullptr);
    kernel_sleep_ms(50);
}

static void job_that_queues_a_job(void *worker)
{
    // Runs on the worker itself, adding to the queue that it is emptying.
    ASSERT(wth_enqueue_on(static_cast<worker_thread *>(worker), sleeping_job, nullptr));
}

SELF_TEST(wth2, se_short)
{
    worker_thread *worker = begin_counting();

    for (int i = 0; i < 9; i++)
        ASSERT(wth_enqueue_on(worker, sleeping_job, nullptr));
    // This job does not count itself: 9 sleeping jobs and the one it queues make 10. The wait
    // below must therefore cover a job queued by another job.
    ASSERT(wth_enqueue_on(worker, job_that_queues_a_job, worker));

    wth_wait_for_completion(worker);
    if (jobs_done() != 10)
        panic("[se_wth] counter (%d) != 10", jobs_done());
    se_end();
}

SELF_TEST(wth_perf, se_short)
{
    worker_thread *worker = begin_counting();

    int n = 0;
    u64 cycles;
    {
        preempt_guard no_preempt; // or the worker would make room
        const u64 start = rdtsc();
        // Ends when the full queue refuses a job, so `n` is the number it took.
        while (wth_enqueue_on(worker, counting_job, nullptr))
            n++;
        cycles = rdtsc() - start;
    }

    ASSERT(n > 0);
    printk("Avg. job enqueue cycles: %llu [%i jobs]\n", cycles / n, n);

    // The jobs are still queued and must run before another test zeroes the counter.
    wth_wait_for_completion(worker);
    se_end();
}
