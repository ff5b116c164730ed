// What the self-tests have in common.

#pragma once

#include <zomek/kernel/arch/cpu.h>
#include <zomek/kernel/kthread.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/sched.h>
#include <zomek/kernel/self_test.h>
#include <zomek/kernel/timer.h>

#include <array>

// Distinct, from 1 to a few hundred thousand, most of them small.
extern const std::array<u32, 1000> random_values;

// A test that cannot have its threads has failed.
int se_create_thread(kthread_func func, const char *name, void *arg);
#define START_THREAD(func, arg) se_create_thread(func, #func, arg)

inline void join(int tid)
{
    kthread_join(tid, true);
}

template <size_t Count>
void join(const int (&tids)[Count])
{
    kthread_join_all(tids, Count, true);
}

// Lets the thread run until it blocks.
void wait_until_asleep(int tid);

// Says "completed" or "interrupted", whichever is true.
void se_end();

// Three values that are always one of two sets, unless a lock fails to keep a reader or a second
// writer out. Both functions yield after every access, to give it every chance to.
void reset_shared_values();
void check_shared_values();
void switch_shared_values();

// What one call of `body` takes, on average, in processor cycles.
template <typename Body>
u64 average_cycles(u32 calls, Body body)
{
    const u64 start = rdtsc();
    for (u32 i = 0; i < calls; i++)
        body();
    return (rdtsc() - start) / calls;
}
