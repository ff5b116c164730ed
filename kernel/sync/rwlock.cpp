// The two reader-writer locks.

#include <zomek/kernel/rwlock.h>
#include <zomek/kernel/sched.h>

// Implements one lock whose readers can keep joining while a writer waits, and one that holds new
// readers back once a writer has claimed it. In the first, readers count themselves under a mutex
// and as a group hold a one-unit semaphore, which a writer takes alone. The second keeps its state
// under one mutex and one condition variable. Both defer stops from acquisition to release.
void rwlock_rp_init(rwlock_rp *r)
{
    kmutex_init(&r->readers_lock);
    ksem_init(&r->writers_sem, 1, 1);
    r->readers_count = 0;
    r->ex_owner = nullptr;
}

void rwlock_rp_destroy(rwlock_rp *r)
{
    r->ex_owner = nullptr;
    r->readers_count = 0;
    ksem_destroy(&r->writers_sem);
    kmutex_destroy(&r->readers_lock);
}

void rwlock_rp_shlock(rwlock_rp *r)
{
    kmutex_guard lock(&r->readers_lock);
    defer_stops();

    // The first reader sleeps here with readers_lock held, so later readers queue on that mutex
    // until the writer is gone.
    if (++r->readers_count == 1)
        ksem_wait(&r->writers_sem, 1, KSEM_WAIT_FOREVER);
}

void rwlock_rp_shunlock(rwlock_rp *r)
{
    kmutex_guard lock(&r->readers_lock);

    // The last reader out need not be the one that took the unit, which works because a semaphore
    // has no owner.
    if (--r->readers_count == 0)
        ksem_signal(&r->writers_sem, 1);
    allow_stops();
}

void rwlock_rp_exlock(rwlock_rp *r)
{
    defer_stops();
    ksem_wait(&r->writers_sem, 1, KSEM_WAIT_FOREVER);

    ASSERT(r->ex_owner == NULL);
    r->ex_owner = get_curr_task();
}

void rwlock_rp_exunlock(rwlock_rp *r)
{
    ASSERT(r->ex_owner == get_curr_task());
    r->ex_owner = nullptr;

    ksem_signal(&r->writers_sem, 1);
    allow_stops();
}

void rwlock_wp_init(rwlock_wp *rw, bool recursive)
{
    *rw = {};
    kmutex_init(&rw->m);
    kcond_init(&rw->c);
    rw->rec = recursive;
}

void rwlock_wp_destroy(rwlock_wp *rw)
{
    *rw = {};
}

void rwlock_wp_shlock(rwlock_wp *rw)
{
    kmutex_guard lock(&rw->m);
    defer_stops();

    while (rw->w)
        kcond_wait(&rw->c, &rw->m);
    rw->r++;
}

void rwlock_wp_shunlock(rwlock_wp *rw)
{
    kmutex_guard lock(&rw->m);
    ASSERT(rw->r > 0);

    // The writer that waits for this need not be the first in the queue, so wake them all.
    if (--rw->r == 0 && rw->w)
        kcond_signal_all(&rw->c);
    allow_stops();
}

void rwlock_wp_exlock(rwlock_wp *rw)
{
    kmutex_guard lock(&rw->m);

    if (rw->rec && rw->ex_owner == get_curr_task()) {
        ASSERT(rw->w);
        ASSERT(rw->rc >= 1);
        rw->rc++;
        return;
    }

    defer_stops();
    while (rw->w)
        kcond_wait(&rw->c, &rw->m);

    // This is set before the readers have drained, so that new ones wait and r can only fall.
    rw->w = true;
    while (rw->r > 0)
        kcond_wait(&rw->c, &rw->m);

    ASSERT(rw->ex_owner == NULL);
    rw->ex_owner = get_curr_task();

    if (rw->rec) {
        ASSERT(rw->rc == 0);
        rw->rc = 1;
    }
}

void rwlock_wp_exunlock(rwlock_wp *rw)
{
    kmutex_guard lock(&rw->m);
    ASSERT(rw->ex_owner == get_curr_task());
    ASSERT(rw->w);

    // After two nested exlock calls rc is 2: the first unlock leaves 1 and keeps the lock, and the
    // second releases it.
    if (rw->rec && --rw->rc > 0)
        return;

    rw->ex_owner = nullptr;
    rw->w = false;
    kcond_signal_all(&rw->c);
    allow_stops();
}
