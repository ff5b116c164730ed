// The wait that poll and select share.

#pragma once

#include <zomek/common/errno.h>
#include <zomek/common/scope_exit.h>
#include <zomek/kernel/clock.h>
#include <zomek/kernel/sync.h>

// Collects the conditions that a call is to be woken by. Without a waiter it only counts them.
struct cond_set {
    mobj_waiter *waiter = nullptr;
    int count = 0;

    void add(kcond *cond)
    {
        if (!cond)
            return;

        if (waiter) {
            ASSERT(count < waiter->count);
            mobj_waiter_set(waiter, count, WOBJ_KCOND, cond, &cond->wait_list);
        }
        count++;
    }
};

// A request has two methods: add_conds(cond_set &), and count_ready(), which tests its files.
template <typename Request>
int count_conds(const Request &request)
{
    cond_set conds;
    request.add_conds(conds);
    return conds.count;
}

// Gives the first count_ready() that is not 0, 0 at the deadline, -EINTR or -ENOMEM.
template <typename Request>
int wait_until_ready(Request &request, u64 deadline)
{
    mobj_waiter *waiter = allocate_mobj_waiter(count_conds(request));
    if (!waiter)
        return -ENOMEM;
    scope_exit cleanup{[&] { free_mobj_waiter(waiter); }};

    for (;;) {
        // Watch first and test second: whatever the test misses then cancels the sleep. And watch
        // anew in each round, as a condition forgets the waiters that it has woken.
        cond_set conds{waiter};
        request.add_conds(conds);

        if (int ready = request.count_ready())
            return ready;
        if (int rc = mobj_waiter_sleep(waiter, deadline))
            return rc == -ETIME ? 0 : rc;
    }
}

// The same until a deadline of the clock's: a tick that ends the sleep before the clock gets there
// only begins another.
template <typename Request>
int wait_until_ready(Request &request, const time_deadline &deadline)
{
    for (;;) {
        const u64 ticks = ticks_to_deadline(deadline);
        if (!ticks)
            return 0;
        if (int ready = wait_until_ready(request, get_ticks() + ticks))
            return ready;
    }
}
