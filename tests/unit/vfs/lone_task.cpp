/*
 * Plays the kernel services under the VFS for a program with a single task. Mutexes record an
 * owner and assert where a real one would wait, and the heap is the C library's with a byte count
 * and failures on demand. Tests steer all this through the globals and the two setters.
 */
#include "lone_task.h"

#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/signal.h>
#include <zomek/kernel/sync.h>
#include <zomek/kernel/task.h>

alignas(ulong) static char io_copybuf[IO_COPYBUF_SIZE];
static process lone_process;
static task lone_task{.pi = &lone_process, .io_copybuf = io_copybuf};

task *__current = &lone_task;
bool heap_is_exhausted;
int allocations_left = -1;
size_t heap_bytes_in_use;

void set_lone_task_cwd(const vfs_path &cwd)
{
    lone_process.cwd = cwd;
}

void kmutex_init(kmutex *m, u32 flags)
{
    *m = {.flags = flags};
}

void kmutex_destroy(kmutex *m)
{
    ASSERT(!m->owner_task);
    *m = {};
}

void kmutex_lock(kmutex *m)
{
    ASSERT(!m->owner_task);
    m->owner_task = __current;
}

void kmutex_unlock(kmutex *m)
{
    ASSERT(m->owner_task);
    m->owner_task = nullptr;
}

bool kmutex_is_curr_task_holding_lock(const kmutex *m)
{
    // With one task, an owner can only be the current one.
    return m->owner_task;
}

// With one task there is nobody to wait for.
int kcond_wait_interruptible(kcond *, kmutex *, u32)
{
    NOT_REACHED();
}

void kcond_signal_all(kcond *) {}

// Nobody sends it any.
bool pending_signals()
{
    return false;
}

void set_lone_process_pid(int pid)
{
    lone_process.pid = pid;
}

void *general_kmalloc(size_t *size, u32)
{
    if (heap_is_exhausted || allocations_left == 0)
        return nullptr;

    // Takes 1 from a positive limit and 0 from a negative one, so -1 stays -1.
    allocations_left -= allocations_left > 0;
    heap_bytes_in_use += *size;
    return __builtin_malloc(*size);
}

void general_kfree(void *ptr, size_t *size, u32)
{
    // Freeing null leaves the count alone. Otherwise it comes out right only if the caller passes
    // the size that was allocated.
    heap_bytes_in_use -= ptr ? *size : 0;
    __builtin_free(ptr);
}
