// select and pselect6.

#include "wait_ready.h"

#include <zomek/kernel/clock.h>
#include <zomek/kernel/fs/fd_table.h>
#include <zomek/kernel/fs/vfs.h>
#include <zomek/kernel/poll.h>
#include <zomek/kernel/task.h>

// The read, the write and the exception set, in the order of the arguments.
constexpr int SETS = 3;

static constexpr bool (*grf[SETS])(fs_handle *) = {
    vfs_read_ready,
    vfs_write_ready,
    [](fs_handle *h) { return vfs_except_ready(h) != 0; },
};

static constexpr kcond *(*gcf[SETS])(fs_handle *) = {
    vfs_get_rready_cond,
    vfs_get_wready_cond,
    vfs_get_except_cond,
};

// Every descriptor there can be lies in a set's first word.
static_assert(MAX_HANDLES < 32);

struct select_request {
    u32 wanted[SETS];
    u32 ready[SETS];

    // Calls visit(set, fd, handle or null) for each bit that is wanted.
    template <typename Visit>
    void for_each_wanted(Visit visit) const
    {
        for (int set = 0; set < SETS; set++)
            for (int fd = 0; wanted[set] >> fd; fd++)
                if (wanted[set] >> fd & 1)
                    visit(set, fd, get_fs_handle(fd));
    }

    bool names_closed_fd() const
    {
        bool closed = false;
        for_each_wanted([&](int, int, const fs_handle *h) { closed |= !h; });
        return closed;
    }

    // Fills `ready`, unless it finds nothing: the first count that is not 0 is final.
    int count_ready()
    {
        int count = 0;
        for_each_wanted([&](int set, int fd, fs_handle *h) {
            if (h && grf[set](h)) {
                ready[set] |= 1u << fd;
                count++;
            }
        });
        return count;
    }

    void add_conds(cond_set &conds) const
    {
        for_each_wanted([&](int set, int, fs_handle *h) { conds.add(gcf[set](h)); });
    }
};

// `timeout_ns`, if not null, is the timeout on the way in and what is left of it on the way out.
static int select_wait_on_cond(select_request &request, u64 *timeout_ns)
{
    if (request.names_closed_fd())
        return -EBADF;
    if (!timeout_ns)
        return wait_until_ready(request, NO_DEADLINE);

    const time_deadline deadline = deadline_after(*timeout_ns);
    const int ready = wait_until_ready(request, deadline);
    *timeout_ns = ns_to_deadline(deadline);
    return ready;
}

// Any nfds is taken, as programs pass FD_SETSIZE, but only descriptors that a process can have
// are looked at: the sets' first word is read and written back, and the rest is left alone.
static int do_select(int nfds, const user_ptr<k_fd_set> (&user_sets)[SETS], u64 *timeout_ns)
{
    if (nfds < 0)
        return -EINVAL;

    nfds = min(nfds, MAX_HANDLES);
    const u32 below_nfds = (1u << nfds) - 1;
    u32 sets[SETS] = {};
    select_request request{};

    for (int i = 0; i < SETS; i++) {
        if (!user_sets[i] || !nfds)
            continue;
        if (int rc = user_sets[i].as<u32>().read(&sets[i]))
            return rc;
        request.wanted[i] = sets[i] & below_nfds;
    }

    int ready = request.count_ready();
    if (!ready)
        ready = select_wait_on_cond(request, timeout_ns);
    if (ready < 0)
        return ready;

    for (int i = 0; i < SETS; i++) {
        if (!user_sets[i] || !nfds)
            continue;
        sets[i] = (sets[i] & ~below_nfds) | request.ready[i];
        if (int rc = user_sets[i].as<u32>().write(sets[i]))
            return rc;
    }
    return ready;
}

int sys_select(int nfds, user_ptr<k_fd_set> readfds, user_ptr<k_fd_set> writefds,
               user_ptr<k_fd_set> exceptfds, user_ptr<k_timeval> timeout)
{
    if (!timeout)
        return do_select(nfds, {readfds, writefds, exceptfds}, nullptr);

    k_timeval tv;
    if (int rc = timeout.read(&tv))
        return rc;

    if (tv.tv_sec < 0 || tv.tv_usec < 0)
        return -EINVAL;

    u64 ns = u64(tv.tv_sec) * NS_PER_SEC + u64(tv.tv_usec) * NS_PER_US;
    const int ready = do_select(nfds, {readfds, writefds, exceptfds}, &ns);
    const k_timeval left = {s32(ns / NS_PER_SEC), s32(ns % NS_PER_SEC / NS_PER_US)};
    return ready >= 0 && timeout.write(left) ? -EFAULT : ready;
}

int sys_pselect6(int nfds, user_ptr<k_fd_set> readfds, user_ptr<k_fd_set> writefds,
                 user_ptr<k_fd_set> exceptfds, user_ptr<k_timespec64> timeout,
                 user_ptr<const pselect6_sigmask> sigmask)
{
    if (sigmask) {
        pselect6_sigmask signals;
        if (int rc = sigmask.read(&signals))
            return rc;
        if (signals.mask || signals.size)
            return -ENOSYS;
    }

    if (!timeout)
        return do_select(nfds, {readfds, writefds, exceptfds}, nullptr);

    k_timespec64 ts;
    if (int rc = timeout.read(&ts))
        return rc;
    if (ts.tv_sec < 0 || ts.tv_nsec < 0)
        return -EINVAL;

    u64 ns = timespec_to_ns(ts);
    const int ready = do_select(nfds, {readfds, writefds, exceptfds}, &ns);
    return ready >= 0 && timeout.write(ns_to_timespec(ns)) ? -EFAULT : ready;
}
