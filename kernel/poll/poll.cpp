// poll and ppoll.

#include "wait_ready.h"

#include <zomek/kernel/clock.h>
#include <zomek/kernel/fs/fd_table.h>
#include <zomek/kernel/fs/vfs.h>
#include <zomek/kernel/poll.h>
#include <zomek/kernel/sched.h>
#include <zomek/kernel/signal.h>

#include <span>

// No file has priority data, so the events that ask for it never come.
constexpr int READ_EVENTS = POLLIN | POLLRDNORM;
constexpr int WRITE_EVENTS = POLLOUT | POLLWRNORM;

constexpr s64 WAIT_FOREVER = -1;

// One kind of readiness at most: reading, else writing, else the exceptions.
static int test_record(const pollfd &record)
{
    // A negative fd switches its record off: revents becomes 0 and it does not count as ready.
    if (record.fd < 0)
        return 0;

    fs_handle *h = get_fs_handle(record.fd);
    if (!h)
        return POLLNVAL;

    if ((record.events & READ_EVENTS) && vfs_read_ready(h))
        return record.events & READ_EVENTS;
    if ((record.events & WRITE_EVENTS) && vfs_write_ready(h))
        return record.events & WRITE_EVENTS;

    // Tested whatever the record asked for, so a record with events 0 can still become ready.
    const int exceptions = vfs_except_ready(h);
    return exceptions < 0 ? POLLERR : exceptions;
}

struct poll_request {
    std::span<pollfd> records;

    // Each pass rewrites every revents, so the array always holds the latest test. The result
    // counts records, not event bits.
    int count_ready()
    {
        int ready = 0;
        for (pollfd &record : records) {
            record.revents = test_record(record);
            ready += record.revents != 0;
        }
        return ready;
    }

    // Runs once to size the waiter and again in each round to fill it, so it must not add more
    // conditions later than it counted first.
    void add_conds(cond_set &conds) const
    {
        for (const pollfd &record : records) {
            fs_handle *h = get_fs_handle(record.fd);
            if (!h)
                continue;

            if (record.events & READ_EVENTS)
                conds.add(vfs_get_rready_cond(h));
            if (record.events & WRITE_EVENTS)
                conds.add(vfs_get_wready_cond(h));
            conds.add(vfs_get_except_cond(h));
        }
    }
};

// A timeout of -1 waits for ever.
static int do_poll(user_ptr<pollfd> ufds, u32 nfds, s64 timeout_ns)
{
    // Dividing the buffer size, rather than multiplying nfds, keeps a huge nfds from overflowing
    // past the check.
    if (nfds > ARGS_COPYBUF_SIZE / sizeof(pollfd))
        return -EINVAL;

    auto *fds = reinterpret_cast<pollfd *>(get_curr_task()->args_copybuf);
    if (int rc = ufds.read(fds, nfds))
        return rc;

    // The request works directly on the task's copy buffer, so the revents it sets are what the
    // final write hands back.
    poll_request request{{fds, nfds}};
    int ready = request.count_ready();
    // A timeout of 0 takes neither branch: the files are tested once and the call returns.
    if (!ready && timeout_ns < 0)
        ready = wait_until_ready(request, NO_DEADLINE);
    else if (!ready && timeout_ns)
        ready = wait_until_ready(request, deadline_after(timeout_ns));

    // After an error such as -EINTR the user's array is left untouched. On a timeout it is still
    // written, with every revents 0.
    return ready >= 0 && ufds.write(fds, nfds) ? -EFAULT : ready;
}

int sys_poll(user_ptr<pollfd> fds, u32 nfds, int timeout_ms)
{
    // Widened before multiplying: 5000 ms is 5,000,000,000 ns, too much for 32 bits.
    return do_poll(fds, nfds, timeout_ms < 0 ? WAIT_FOREVER : s64(timeout_ms) * NS_PER_MS);
}

int sys_ppoll(user_ptr<pollfd> fds, u32 nfds, user_ptr<const k_timespec64> timeout,
              user_ptr<const void> sigmask, size_t sigsetsize)
{
    // How C libraries spell pause() where there is no such call.
    if (!fds && !nfds && !timeout && !sigmask && !sigsetsize) {
        preempt_guard no_preempt;
        return sys_pause();
    }

    if (sigmask || sigsetsize != sizeof(k_sigset))
        return -ENOSYS;
    if (!timeout)
        return do_poll(fds, nfds, WAIT_FOREVER);

    k_timespec64 ts;
    if (int rc = timeout.read(&ts))
        return rc;
    // Negative times must stop here, as do_poll() would take a negative total for a wait without
    // end.
    if (ts.tv_sec < 0 || ts.tv_nsec < 0)
        return -EINVAL;

    return do_poll(fds, nfds, timespec_to_ns(ts));
}
