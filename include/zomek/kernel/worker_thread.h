// Worker threads: kernel threads that run queued jobs, such as the bottom halves of interrupt
// handlers. A runnable worker goes before every other task and has no time slice.

#pragma once

#include <zomek/common/types.h>

struct task;
struct worker_thread;

using wth_func = void (*)(void *arg);

// A lower value is more urgent. The general worker alone has the highest.
constexpr int WTH_PRIO_HIGHEST = 0;
constexpr int WTH_PRIO_LOWEST = 255;

void init_worker_threads();

// Null on failure. A worker without a name takes anybody's jobs. Preemption must be disabled.
[[nodiscard]] worker_thread *wth_create_thread(const char *name, int priority, u16 queue_size);

// False when the queue is full. Both work in any context, a job of the same worker included.
[[nodiscard]] bool wth_enqueue_on(worker_thread *t, wth_func func, void *arg);

// Tries the nameless workers that are at least as urgent as `priority`, the least urgent first.
[[nodiscard]] bool wth_enqueue_anywhere(int priority, wth_func func, void *arg);

// The worker that wth_enqueue_anywhere() would try first.
worker_thread *wth_find_worker(int priority);

// Sleeps until the worker has run out of jobs.
void wth_wait_for_completion(worker_thread *t);

// For the scheduler: the task of the most urgent runnable worker, or null.
task *wth_get_runnable_thread();

const char *wth_get_name(const worker_thread *t);
int wth_get_priority(const worker_thread *t);
task *wth_get_task(const worker_thread *t);
u32 wth_get_queue_size(const worker_thread *t);
