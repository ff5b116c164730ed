// A task's tick counts, as getrusage and wait4 report them.

#include <zomek/kernel/rusage.h>

#include <zomek/kernel/irq_guard.h>
#include <zomek/kernel/task.h>

constexpr int RUSAGE_SELF = 0;
constexpr int RUSAGE_THREAD = 1;

k_rusage task_get_rusage(const task *ti)
{
    irq_guard no_ticks;
    const sched_ticks &ticks = ti->ticks;

    return {
        .ru_utime = k_ts64_to_k_timeval(ticks_to_timespec(ticks.total - ticks.total_kernel)),
        .ru_stime = k_ts64_to_k_timeval(ticks_to_timespec(ticks.total_kernel)),
    };
}

int sys_getrusage(int who, user_ptr<k_rusage> usage)
{
    if (who != RUSAGE_SELF && who != RUSAGE_THREAD)
        return -EINVAL;

    return usage.write(task_get_rusage(get_curr_task()));
}
