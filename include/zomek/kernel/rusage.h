// What a task has used of the machine. Only processor time is counted.

#pragma once

#include <zomek/kernel/clock.h>

struct k_rusage {
    k_timeval ru_utime;
    k_timeval ru_stime;
    long uncounted[14];
};

static_assert(sizeof(k_rusage) == 72);

k_rusage task_get_rusage(const task *ti);

int sys_getrusage(int who, user_ptr<k_rusage> usage);
