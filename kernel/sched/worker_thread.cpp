// Worker threads and their job queues.

#include <zomek/common/scope_exit.h>
#include <zomek/kernel/arch/cpu.h>
#include <zomek/kernel/interrupts.h>
#include <zomek/kernel/irq_guard.h>
#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/kthread.h>
#include <zomek/kernel/safe_ringbuf.h>
#include <zomek/kernel/sched.h>
#include <zomek/kernel/sort.h>
#include <zomek/kernel/timer.h>
#include <zomek/kernel/worker_thread.h>

#include <span>

constexpr u32 WTH_MAX_THREADS = 64;
constexpr u16 WTH_GENERAL_QUEUE_SIZE = 32;

struct wth_job {
    wth_func func;
    void *arg;
};

struct worker_thread {
    const char *name;
    wth_job *jobs;   // the ring's storage
    safe_ringbuf rb; // written by anyone, read by the worker alone
    struct task *task;
    kcond completion; // the worker ran out of jobs
    int priority;
    bool waiting_for_jobs; // as opposed to asleep in a job; guarded by disabling interrupts
};

// The most urgent first. Interrupt handlers read it, so it changes with interrupts disabled.
static worker_thread *worker_threads[WTH_MAX_THREADS];
static u32 worker_threads_cnt;

static std::span<worker_thread *> all_workers()
{
    return {worker_threads, worker_threads_cnt};
}

const char *wth_get_name(const worker_thread *t)
{
    return t->name;
}

int wth_get_priority(const worker_thread *t)
{
    return t->priority;
}

task *wth_get_task(const worker_thread *t)
{
    return t->task;
}

u32 wth_get_queue_size(const worker_thread *t)
{
    return t->rb.max_elems;
}

task *wth_get_runnable_thread()
{
    ASSERT(!is_preemption_enabled());

    for (worker_thread *t : all_workers())
        if (t->task->state == TASK_STATE_RUNNABLE)
            return t->task;
    return nullptr;
}

// Stable, so that workers of one priority keep the order they were made in.
static long wth_cmp_func(const void *a, const void *b)
{
    return (*static_cast<worker_thread *const *>(a))->priority >
           (*static_cast<worker_thread *const *>(b))->priority;
}

static void wth_wakeup(worker_thread *t)
{
    t->waiting_for_jobs = false;
    task_wake_if_sleeping(t->task);

    const worker_thread *running = get_curr_task()->worker_thread;
    if (!running || running->priority > t->priority)
        sched_set_need_resched();
}

bool wth_enqueue_on(worker_thread *t, wth_func func, void *arg)
{
    // A job may queue another on its own worker, from task context: a firmware method run as
    // a job queues the notifications it raises on the same worker. The worker finds the job
    // before it sleeps, and a full queue is the caller's to handle.
    ASSERT(t != NULL);
    preempt_guard no_preempt;

    const wth_job job = {func, arg};
    bool was_empty;
    if (!safe_ringbuf_write_elem(&t->rb, &job, &was_empty))
        return false;

    if (was_empty && atomic_load(&t->waiting_for_jobs))
        wth_wakeup(t);
    return true;
}

// The first worker for a job of that priority that `accepts` it, or null.
template <typename Accepts>
static worker_thread *offer_to_workers(int priority, Accepts accepts)
{
    preempt_guard no_preempt;

    if (priority == WTH_PRIO_HIGHEST)
        return worker_threads_cnt && accepts(worker_threads[0]) ? worker_threads[0] : nullptr;

    for (u32 i = worker_threads_cnt; i-- > 0;) {
        worker_thread *t = worker_threads[i];
        if (!t->name && t->priority <= priority && accepts(t))
            return t;
    }
    return nullptr;
}

bool wth_enqueue_anywhere(int priority, wth_func func, void *arg)
{
    return offer_to_workers(priority,
                            [&](worker_thread *t) { return wth_enqueue_on(t, func, arg); });
}

worker_thread *wth_find_worker(int priority)
{
    worker_thread *t = offer_to_workers(priority, [](worker_thread *) { return true; });
    return t ? t : worker_threads[0];
}

void wth_wait_for_completion(worker_thread *t)
{
    preempt_guard no_preempt;

    while (!atomic_load(&t->waiting_for_jobs))
        kcond_wait(&t->completion, no_preempt, TIMER_HZ / 10);
}

static void wth_sleep_unless_jobs_arrived(worker_thread *t)
{
    preempt_guard no_preempt;
    {
        irq_guard no_irqs;
        if (!safe_ringbuf_is_empty(&t->rb))
            return;

        task_change_state(t->task, TASK_STATE_SLEEPING);
        t->waiting_for_jobs = true;
    }
    kcond_signal_all(&t->completion);
    yield_with_preemption_disabled();
}

// Not inlined, so that the compiler has no reason to move wth_run()'s stack pointer.
[[gnu::noinline]] static void wth_run_one_round(worker_thread *t)
{
    atomic_store(&t->waiting_for_jobs, false);

    wth_job job;
    while (safe_ringbuf_read_elem(&t->rb, &job))
        job.func(job.arg);

    wth_sleep_unless_jobs_arrived(t);
}

static void wth_run(void *arg)
{
    auto *t = static_cast<worker_thread *>(arg);
    ASSERT(t != NULL);

    const ulong saved_esp = get_stack_ptr();
    for (;;) {
        if (const ulong esp = get_stack_ptr(); esp != saved_esp)
            panic("ESP changed. Saved: %p, Curr: %p", reinterpret_cast<void *>(saved_esp),
                  reinterpret_cast<void *>(esp));
        wth_run_one_round(t);
    }
}

worker_thread *wth_create_thread(const char *name, int priority, u16 queue_size)
{
    ASSERT(!is_preemption_enabled());
    check_not_in_irq_handler();

    if (worker_threads_cnt == WTH_MAX_THREADS)
        return nullptr;

    auto *t = kzalloc_obj<worker_thread>();
    if (!t)
        return nullptr;

    t->jobs = kzalloc_array<wth_job>(queue_size);
    scope_exit undo{[&] {
        kfree_array(t->jobs, queue_size);
        kfree_obj(t);
    }};
    if (!t->jobs)
        return nullptr;

    t->name = name;
    t->priority = priority;
    kcond_init(&t->completion);
    safe_ringbuf_init(&t->rb, queue_size, sizeof(wth_job), t->jobs);

    const int tid = kthread_create(wth_run, KTH_WORKER_THREAD, t);
    if (tid < 0)
        return nullptr;
    undo.cancel();
    t->task = get_task(tid);

    irq_guard no_irqs;
    worker_threads[worker_threads_cnt++] = t;
    insertion_sort_ptr(reinterpret_cast<void **>(worker_threads), worker_threads_cnt, wth_cmp_func);
    return t;
}

void init_worker_threads()
{
    if (!wth_create_thread(nullptr, WTH_PRIO_HIGHEST, WTH_GENERAL_QUEUE_SIZE))
        panic("WTH: failed to create worker thread with prio %d", WTH_PRIO_HIGHEST);
}
