// What a task has used of the machine. Only processor time is counted.

#pragma once

#include <zomek/kernel/clock.h>
#include <zomek/kernel/task.h>

struct k_rusage {
    k_timeval ru_utime;
    k_timeval ru_stime;
    long uncounted[14];
};

static_assert(sizeof(k_rusage) == 72);

cpu_time task_cpu_time(const task *ti);

// What the parent learns of a child that it waits for: the child's time and its children's.
cpu_time task_cpu_time_with_children(const task *ti);

k_rusage cpu_time_to_rusage(const cpu_time &time);

int sys_getrusage(int who, user_ptr<k_rusage> usage);
