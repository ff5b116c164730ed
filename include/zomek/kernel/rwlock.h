// Reader-writer locks. All operations may sleep, and a lock is released by the task that took it.
// A task that holds or awaits one is not stopped until it has let go.

#pragma once

#include <zomek/kernel/sync.h>

// Prefers readers: a writer waits for as long as any reader is inside.
struct rwlock_rp {
    kmutex readers_lock; // guards readers_count
    ksem writers_sem;    // held by the writer, or by the readers together
    int readers_count;
    task *ex_owner;
};

void rwlock_rp_init(rwlock_rp *r);
void rwlock_rp_destroy(rwlock_rp *r);
void rwlock_rp_shlock(rwlock_rp *r);
void rwlock_rp_shunlock(rwlock_rp *r);
void rwlock_rp_exlock(rwlock_rp *r);
void rwlock_rp_exunlock(rwlock_rp *r);

// Prefers writers: once one waits, no new reader gets in. So a reader must not lock again, and
// neither side may take the other kind of lock.
struct rwlock_wp {
    task *ex_owner;
    kmutex m; // guards ex_owner and the fields below
    kcond c;  // the writer left, or the last reader did
    int r;    // readers inside
    bool w;   // a writer is inside, or waits for the readers to leave
    bool rec; // the writer may lock again...
    u16 rc;   // ...and holds the lock this many times
};

void rwlock_wp_init(rwlock_wp *rw, bool recursive);
void rwlock_wp_destroy(rwlock_wp *rw);
void rwlock_wp_shlock(rwlock_wp *rw);
void rwlock_wp_shunlock(rwlock_wp *rw);
void rwlock_wp_exlock(rwlock_wp *rw);
void rwlock_wp_exunlock(rwlock_wp *rw);

class [[nodiscard]] shlock_guard : noncopyable {
public:
    explicit shlock_guard(rwlock_wp *rw) : rw_(rw) { rwlock_wp_shlock(rw); }
    ~shlock_guard() { rwlock_wp_shunlock(rw_); }

private:
    rwlock_wp *rw_;
};

class [[nodiscard]] exlock_guard : noncopyable {
public:
    explicit exlock_guard(rwlock_wp *rw) : rw_(rw) { rwlock_wp_exlock(rw); }
    ~exlock_guard() { rwlock_wp_exunlock(rw_); }

private:
    rwlock_wp *rw_;
};
