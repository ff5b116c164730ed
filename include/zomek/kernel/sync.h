// The sleeping locks: mutex, condition variable and counting semaphore.
// Each is guarded by disabling preemption; none is for interrupt handlers.

#pragma once

#include <zomek/kernel/preempt.h>
#include <zomek/kernel/wait_obj.h>

enum kmutex_flags : u32 {
    KMUTEX_FL_RECURSIVE = 1 << 0,

    // Locked with preemption disabled once, which kmutex_lock() undoes: the caller has its place
    // in the queue before any other task can run.
    KMUTEX_FL_ALLOW_LOCK_WITH_PREEMPT_DISABLED = 1 << 1,
};

// Handed from owner to owner strictly in order of arrival. Signals do not end the wait, and a task
// that holds or awaits a mutex is not stopped until it has let go.
struct kmutex {
    task *owner_task;
    u32 flags;
    int lock_count; // the depth of a recursive mutex; 0 for the others
    list wait_list;
};

// For a global: `constinit kmutex m = unlocked_kmutex(m);`
constexpr kmutex unlocked_kmutex(kmutex &m, u32 flags = 0)
{
    return {nullptr, flags, 0, empty_list(m.wait_list)};
}

void kmutex_init(kmutex *m, u32 flags = 0);
void kmutex_destroy(kmutex *m);
void kmutex_lock(kmutex *m);
[[nodiscard]] bool kmutex_trylock(kmutex *m);
void kmutex_unlock(kmutex *m);
bool kmutex_is_curr_task_holding_lock(const kmutex *m);

class [[nodiscard]] kmutex_guard : noncopyable {
public:
    explicit kmutex_guard(kmutex *m) : m_(m) { kmutex_lock(m); }
    ~kmutex_guard() { kmutex_unlock(m_); }

private:
    kmutex *m_;
};

struct kcond {
    list wait_list;
};

// For a global: `constinit kcond c = empty_kcond(c);`
constexpr kcond empty_kcond(kcond &c)
{
    return {empty_list(c.wait_list)};
}

void kcond_init(kcond *c);
void kcond_destory(kcond *c);

// A wait names the lock that guards the condition: a mutex (or null for none), or the caller's one
// preempt_guard. The lock is let go for the sleep and is held again on return. A signal wakes the
// sleeper as the condition would, so always wait in a loop.

// False when `timeout` ticks have passed. Sleeps even with a signal pending.
bool kcond_wait(kcond *c, kmutex *m, u32 timeout = NO_TIMEOUT);
bool kcond_wait(kcond *c, const preempt_guard &, u32 timeout = NO_TIMEOUT);

// For system calls: 0, -ETIME, or -EINTR instead of going to sleep with a signal pending.
//
//     while (ringbuf_is_empty(&p->rb))
//         if (int rc = kcond_wait_interruptible(&p->rcond, &p->mutex))
//             return rc;
[[nodiscard]] int kcond_wait_interruptible(kcond *c, kmutex *m, u32 timeout = NO_TIMEOUT);
[[nodiscard]] int kcond_wait_interruptible(kcond *c, const preempt_guard &,
                                           u32 timeout = NO_TIMEOUT);

// These never sleep, and may be called with preemption disabled. "One" is the first sleeper that
// is neither stopped nor timed out; multi-object waiters are always told.
void kcond_signal_one(kcond *c);
void kcond_signal_all(kcond *c);
bool kcond_is_anyone_waiting(const kcond *c);

constexpr int KSEM_NO_MAX = -1;
constexpr int KSEM_WAIT_FOREVER = -1;

// Signals do not end the wait. A waiter that wants few units may overtake one that wants many.
struct ksem {
    int max;
    int counter;
    list wait_list;
};

void ksem_init(ksem *s, int value, int max);
void ksem_destroy(ksem *s);

// 0, -ETIME, or -EINVAL for more units than the maximum. A timeout of 0 is a single try.
int ksem_wait(ksem *s, int units, int timeout_ticks);

// 0, -EINVAL as above, or -EDQUOT, with nothing changed, if the counter would pass the maximum.
int ksem_signal(ksem *s, int units);
