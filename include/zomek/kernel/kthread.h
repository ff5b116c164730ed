// Kernel threads: tasks of the kernel process that run one function.

#pragma once

#include <zomek/common/types.h>

using kthread_func = void (*)(void *arg);

enum kthread_create_flags : int {
    KTH_ALLOC_BUFS = 1 << 0,    // give it the copy buffers, which path resolution needs
    KTH_WORKER_THREAD = 1 << 1, // the argument is its worker_thread
};

// The new thread's tid, -EAGAIN or -ENOMEM. `name` must outlive it; a leading '&' is dropped.
[[nodiscard]] int kthread_create2(kthread_func func, const char *name, int flags, void *arg);

// Names the thread after its function.
#define kthread_create(func, flags, arg) kthread_create2(func, #func, flags, arg)

// Wait until the threads are gone: 0, or -EINTR. Preemption must be enabled.
int kthread_join(int tid, bool ignore_signals);
int kthread_join_all(const int *tids, size_t count, bool ignore_signals);

// Where a thread's function returns to.
[[noreturn]] void kthread_exit();
