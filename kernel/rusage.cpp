// A task's tick counts, as getrusage and wait4 report them.

#include <zomek/kernel/rusage.h>

#include <zomek/kernel/irq_guard.h>
#include <zomek/kernel/task.h>

// Turns the ticks counted against the calling task, or the stored time of its children, into user
// and system times and writes them to user memory. An unknown who gives -EINVAL.
constexpr int RUSAGE_SELF = 0;
constexpr int RUSAGE_THREAD = 1;
constexpr int RUSAGE_CHILDREN = -1;

cpu_time task_cpu_time(const task *ti)
{
    // A timer tick between the reads of the two counters could make the kernel share exceed the
    // total. With 100 ticks, 30 of them in the kernel, user is 70.
    irq_guard no_ticks;
    const sched_ticks &ticks = ti->ticks;
    return {.user = ticks.total - ticks.total_kernel, .kernel = ticks.total_kernel};
}

cpu_time task_cpu_time_with_children(const task *ti)
{
    const cpu_time own = task_cpu_time(ti);
    return {.user = own.user + ti->children_time.user,
            .kernel = own.kernel + ti->children_time.kernel};
}

k_rusage cpu_time_to_rusage(const cpu_time &time)
{
    return {
        .ru_utime = k_ts64_to_k_timeval(ticks_to_timespec(time.user)),
        .ru_stime = k_ts64_to_k_timeval(ticks_to_timespec(time.kernel)),
    };
}

int sys_getrusage(int who, user_ptr<k_rusage> usage)
{
    const task *ti = get_curr_task();

    switch (who) {
    case RUSAGE_SELF:
    case RUSAGE_THREAD:
        return usage.write(cpu_time_to_rusage(task_cpu_time(ti)));
    case RUSAGE_CHILDREN:
        return usage.write(cpu_time_to_rusage(ti->children_time));
    default:
        return -EINVAL;
    }
}
