// Deadlock detection for self-tests, and the heartbeat thread that drives it.

#include <zomek/kernel/cmdline.h>
#include <zomek/kernel/kthread.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/self_test.h>
#include <zomek/kernel/task.h>
#include <zomek/kernel/timer.h>

#include <span>

struct watched_task {
    int tid; // 0 once removed
    u64 progress;
    u64 old_progress; // at the previous check
};

// Guarded by disabling preemption.
static watched_task no_deadlock_set[144];
static int no_deadlock_set_elems;

static bool sched_alive_thread_enabled = true;

static std::span<watched_task> watched_tasks()
{
    return {no_deadlock_set, size_t(no_deadlock_set_elems)};
}

static int position_of(int tid)
{
    for (int pos = 0; pos < no_deadlock_set_elems; pos++)
        if (no_deadlock_set[pos].tid == tid)
            return pos;
    return -1;
}

void debug_reset_no_deadlock_set()
{
    preempt_guard no_preempt;
    no_deadlock_set_elems = 0;
}

void debug_add_task_to_no_deadlock_set(int tid)
{
    preempt_guard no_preempt;
    ASSERT(position_of(tid) < 0);
    ASSERT(no_deadlock_set_elems < (int)ARRAY_SIZE(no_deadlock_set));

    no_deadlock_set[no_deadlock_set_elems++] = {.tid = tid, .progress = 0, .old_progress = 0};
}

void debug_remove_task_from_no_deadlock_set(int tid)
{
    preempt_guard no_preempt;

    const int pos = position_of(tid);
    if (pos < 0)
        panic("Task %d not found in no_deadlock_set", tid);
    no_deadlock_set[pos].tid = 0;
}

void debug_no_deadlock_set_report_progress()
{
    preempt_guard no_preempt;

    const int pos = position_of(get_curr_tid());
    ASSERT(pos >= 0);
    no_deadlock_set[pos].progress++;
}

// The caller is another task, so no member can be running.
void debug_check_for_deadlock()
{
    preempt_guard no_preempt;
    int alive = 0;

    for (const watched_task &w : watched_tasks()) {
        if (const task *ti = get_task(w.tid)) {
            if (ti->state == TASK_STATE_RUNNABLE)
                return;
            alive++;
        }
    }

    if (alive > 0)
        panic("No runnable task found in no_deadlock_set [%d elems]", alive);
}

static bool must_make_progress(const watched_task &w)
{
    const task *ti = get_task(w.tid);
    return w.progress > 0 && ti && ti->state != TASK_STATE_ZOMBIE;
}

void debug_check_for_any_progress()
{
    preempt_guard no_preempt;
    u64 shown[4];
    size_t shown_count = 0;

    for (watched_task &w : watched_tasks()) {
        if (must_make_progress(w)) {
            if (w.progress == w.old_progress)
                panic("[deadlock?] No progress for tid %d", w.tid);
            if (shown_count < ARRAY_SIZE(shown))
                shown[shown_count++] = w.progress;
        }
        w.old_progress = w.progress;
    }

    if (shown_count == 0)
        return;

    printk("Progress of the first tasks: [\n");
    for (u64 progress : std::span(shown, shown_count))
        printk("%llu ", progress);
    printk("\n");
    printk("]\n\n");
}

static void sched_alive_thread(void *)
{
    for (int n = 0;; n++) {
        if (atomic_load(&sched_alive_thread_enabled)) {
            printk("---- Sched alive thread: %d ----\n", n);

            if (n % 2) {
                debug_check_for_deadlock();
                debug_check_for_any_progress();
            }
        }
        kernel_sleep(TIMER_HZ);
    }
}

void init_extra_debug_features()
{
    if (kopt_sched_alive_thread && kthread_create(&sched_alive_thread, 0, nullptr) < 0)
        panic("Unable to create a kthread for sched_alive_thread()");
}

int set_sched_alive_thread_enabled(bool enabled)
{
    atomic_store(&sched_alive_thread_enabled, enabled);
    return 0;
}
