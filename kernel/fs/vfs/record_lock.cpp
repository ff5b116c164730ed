// Record locks, in one list for the whole system: a process holds few, and most hold none.
//
// A process asleep in F_SETLKW is listed as well, with what it asks for. Before one goes to sleep,
// the processes that it would wait for are followed, through those that they wait for in turn; if
// the chain comes back to it, it would never wake, and it is refused with -EDEADLK. A process has
// one task, so it waits for one lock at a time; and as every wait is looked at before it begins,
// no ring of waiting processes can form.

#include <zomek/kernel/fs/handle.h>
#include <zomek/kernel/fs/record_lock.h>
#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/sync.h>
#include <zomek/kernel/task.h>

struct record_lock {
    list_node node;
    struct fs *fs;
    vfs_inode_ptr inode; // held by the owner's descriptors of the file, which outlive the lock
    int pid;
    lock_type type;
    lock_span span;
};

static constinit kmutex locks_mutex = unlocked_kmutex(locks_mutex); // guards the lists below
static constinit list locks = empty_list(locks);
static constinit list requests = empty_list(requests); // of the processes in F_SETLKW

// A lock went, or shrank, or became a read lock: a request may fit now.
static constinit kcond locks_changed = empty_kcond(locks_changed);

using lock_list = list_of<&record_lock::node>;

// A chain of sleeping processes longer than this is taken to end there.
constexpr int MAX_WAIT_CHAIN = 16;

static bool overlap(lock_span a, lock_span b)
{
    return a.start < b.end && b.start < a.end;
}

static bool overlap_or_touch(lock_span a, lock_span b)
{
    return a.start <= b.end && b.start <= a.end;
}

static bool same_owner(const record_lock &a, const record_lock &b)
{
    return a.fs == b.fs && a.inode == b.inode && a.pid == b.pid;
}

static bool conflicts(const record_lock &held, const record_lock &req)
{
    return held.fs == req.fs && held.inode == req.inode && held.pid != req.pid &&
           overlap(held.span, req.span) && (held.type == LOCK_WRITE || req.type == LOCK_WRITE);
}

static const record_lock *lowest_conflict(const record_lock &req)
{
    const record_lock *found = nullptr;
    for (const record_lock &held : lock_list(locks))
        if (conflicts(held, req) && (!found || held.span.start < found->span.start))
            found = &held;
    return found;
}

static const record_lock *request_of(int pid)
{
    for (const record_lock &req : lock_list(requests))
        if (req.pid == pid)
            return &req;
    return nullptr;
}

static bool waits_for(const record_lock &req, int pid, int depth)
{
    for (const record_lock &held : lock_list(locks)) {
        if (!conflicts(held, req))
            continue;
        if (held.pid == pid)
            return true;

        const record_lock *next = request_of(held.pid);
        if (next && depth > 0 && waits_for(*next, pid, depth - 1))
            return true;
    }
    return false;
}

// A change adds at most two records: the new lock, and the far part of a lock that it splits.
// They are had before anything changes, so that running out changes nothing.
class spare_records : noncopyable {
public:
    [[nodiscard]] bool get()
    {
        for (record_lock *&r : spares_)
            if (!(r = kalloc_obj<record_lock>()))
                return false;
        return true;
    }

    record_lock *take()
    {
        for (record_lock *&r : spares_)
            if (record_lock *taken = r) {
                r = nullptr;
                return taken;
            }
        NOT_REACHED();
    }

    ~spare_records()
    {
        for (record_lock *r : spares_)
            kfree_obj(r);
    }

private:
    record_lock *spares_[2] = {};
};

static void add(record_lock *l)
{
    list_add_tail(&locks, &l->node);
}

static void drop(record_lock &l)
{
    list_remove(&l.node);
    kfree_obj(&l);
}

static void cut_out(record_lock &own, lock_span gap, spare_records &spares)
{
    const bool before = own.span.start < gap.start, after = gap.end < own.span.end;

    if (before && after) {
        record_lock *rest = spares.take();
        *rest = own;
        rest->span.start = gap.end;
        add(rest);
    }

    if (before)
        own.span.end = gap.start;
    else if (after)
        own.span.start = gap.end;
    else
        drop(own);
}

// The owner's own locks over the span give way. Those of the same type that overlap or touch it
// are absorbed instead, so no two of the owner's locks meet, and each piece cut off or absorbed
// lies clear of the others.
static void apply(record_lock req, spare_records &spares)
{
    for (record_lock &own : lock_list(locks)) {
        if (!same_owner(own, req))
            continue;

        if (own.type == req.type && overlap_or_touch(own.span, req.span)) {
            req.span = {min(own.span.start, req.span.start), max(own.span.end, req.span.end)};
            drop(own);
        } else if (overlap(own.span, req.span)) {
            cut_out(own, req.span, spares);
        }
    }

    if (req.type != LOCK_NONE) {
        record_lock *l = spares.take();
        *l = req;
        add(l);
    }
}

static record_lock request_by_current(fs_handle *h, lock_type type, lock_span span)
{
    return {
        .fs = h->fs, .inode = vfs_get_inode(h), .pid = get_curr_pid(), .type = type, .span = span};
}

lock_holder find_conflicting_lock(fs_handle *h, lock_type type, lock_span span)
{
    const record_lock req = request_by_current(h, type, span);
    kmutex_guard lock(&locks_mutex);

    const record_lock *held = lowest_conflict(req);
    return held ? lock_holder{held->type, held->span, held->pid} : lock_holder{.type = LOCK_NONE};
}

int set_record_lock(fs_handle *h, lock_type type, lock_span span, bool wait)
{
    record_lock req = request_by_current(h, type, span);
    spare_records spares;
    if (!spares.get())
        return -ENOLCK;

    kmutex_guard lock(&locks_mutex);

    while (type != LOCK_NONE && lowest_conflict(req)) {
        if (!wait)
            return -EAGAIN;
        if (waits_for(req, req.pid, MAX_WAIT_CHAIN))
            return -EDEADLK;

        list_add_tail(&requests, &req.node);
        const int rc = kcond_wait_interruptible(&locks_changed, &locks_mutex);
        list_remove(&req.node);
        if (rc)
            return rc;
    }

    apply(req, spares);
    kcond_signal_all(&locks_changed);
    return 0;
}

void release_record_locks(fs_handle *h)
{
    // Every close passes here. Only this process adds its own locks, and it is busy closing, so
    // an empty list cannot be hiding one of them.
    if (list_is_empty(&locks))
        return;

    const record_lock file = request_by_current(h, LOCK_NONE, {});
    kmutex_guard lock(&locks_mutex);

    bool released = false;
    for (record_lock &own : lock_list(locks)) {
        if (same_owner(own, file)) {
            drop(own);
            released = true;
        }
    }

    if (released)
        kcond_signal_all(&locks_changed);
}
