// How a process chooses what signals do to it: dispositions, the mask, and waiting for one.

#include "signal_state.h"

#include <zomek/kernel/sched.h>
#include <zomek/kernel/user_copy.h>

enum : ulong {
    SA_NOCLDSTOP = 0x1,
    SA_NOCLDWAIT = 0x2,
    SA_SIGINFO = 0x4,
    SA_ONSTACK = 0x08000000,
    SA_RESETHAND = 0x80000000,
};

// SA_RESETHAND is honoured; the other flags are accepted and have no effect.
constexpr ulong UNSUPPORTED_SA_FLAGS = SA_NOCLDSTOP | SA_NOCLDWAIT | SA_SIGINFO | SA_ONSTACK;

enum : int {
    SIG_BLOCK = 0,
    SIG_UNBLOCK = 1,
    SIG_SETMASK = 2,
};

constexpr k_sigset ALL_SIGNALS{{~0u, ~0u}};
constexpr k_sigset UNCATCHABLE_SIGNALS{{1u << (SIGKILL - 1) | 1u << (SIGSTOP - 1), 0}};

// A program's sets may be shorter or longer than the kernel's.
static int write_sigset(user_ptr<k_sigset> dest, const k_sigset &set, size_t size)
{
    if (int rc = copy_to_user(dest, &set, min(size, sizeof(set))))
        return rc;

    return size > sizeof(set) ? clear_user(dest + 1, size - sizeof(set)) : 0;
}

// A pending signal that would now do nothing is dropped, so that it cannot end a sleep.
static void set_disposition(task *ti, int sig, sighandler_t handler)
{
    ti->pi->sa_handlers[sig - 1] = handler;
    ti->pi->sa_one_shot.remove(sig);

    const sig_action action = signal_action(ti->pi, sig);
    if (action == sig_action::ignore || action == sig_action::resume)
        dequeue_signal(ti, sig);
}

void reset_all_custom_signal_handlers(task *ti)
{
    ASSERT(!is_preemption_enabled());

    for (int sig = 1; sig <= MAX_SIGNAL; sig++) {
        const sighandler_t handler = disposition(ti->pi, sig);
        if (handler != SIG_DFL && handler != SIG_IGN)
            set_disposition(ti, sig, SIG_DFL);
    }
    ti->pi->sa_one_shot = {};
}

int sys_rt_sigaction(int sig, user_ptr<const k_sigaction> user_act, user_ptr<k_sigaction> oldact,
                     size_t sigsetsize)
{
    // What SIGKILL and SIGSTOP do may be asked, though not changed.
    if (sig < 1 || sig > MAX_SIGNAL || (user_act && UNCATCHABLE_SIGNALS.has(sig)) ||
        sigsetsize < sizeof(k_sigset))
        return -EINVAL;

    // No other handler can interrupt a handler, and the mask says as much.
    task *ti = get_curr_task();
    const k_sigaction old{
        .handler = disposition(ti->pi, sig),
        .flags = ti->pi->sa_one_shot.has(sig) ? ulong{SA_RESETHAND} : 0,
        .mask = ALL_SIGNALS.without(UNCATCHABLE_SIGNALS),
    };

    if (user_act) {
        k_sigaction act;
        if (int rc = user_act.read(&act))
            return rc;
        if (act.flags & UNSUPPORTED_SA_FLAGS)
            return -EINVAL;

        preempt_guard no_preempt;
        set_disposition(ti, sig, act.handler);
        if (act.flags & SA_RESETHAND)
            ti->pi->sa_one_shot.add(sig);
    }

    if (!oldact)
        return 0;
    if (int rc = oldact.write(old))
        return rc;
    return clear_user(oldact + 1, sigsetsize - sizeof(k_sigset));
}

static int change_mask(task *ti, int how, user_ptr<const k_sigset> user_set)
{
    k_sigset set;
    if (int rc = user_set.read(&set))
        return rc;
    set = set.without(UNCATCHABLE_SIGNALS);

    switch (how) {
    case SIG_BLOCK:
        ti->sa_mask = ti->sa_mask.with(set);
        return 0;
    case SIG_UNBLOCK:
        ti->sa_mask = ti->sa_mask.without(set);
        return 0;
    case SIG_SETMASK:
        ti->sa_mask = set;
        return 0;
    default:
        return -EINVAL;
    }
}

// The new set is read before the old one is written: they may be one and the same.
int sys_rt_sigprocmask(int how, user_ptr<const k_sigset> set, user_ptr<k_sigset> oldset,
                       size_t sigsetsize)
{
    task *ti = get_curr_task();
    const k_sigset old = ti->sa_mask;

    if (int rc = set ? change_mask(ti, how, set) : 0)
        return rc;
    return oldset ? write_sigset(oldset, old, sigsetsize) : 0;
}

int sys_rt_sigpending(user_ptr<k_sigset> set, size_t sigsetsize)
{
    return set ? write_sigset(set, get_curr_task()->sa_pending, sigsetsize) : 0;
}

// Returns only when delivery is certain to find a handler to run, or a reason to die.
int sys_pause()
{
    while (!next_signal(get_curr_task(), false))
        sleep_on({});

    return -EINTR;
}

// The old mask comes back when the handler that ends the wait returns.
int sys_rt_sigsuspend(user_ptr<const k_sigset> mask, size_t sigsetsize)
{
    task *ti = get_curr_task();
    if (ti->nested_sig_handlers > 0)
        return -EPERM;
    if (sigsetsize < sizeof(k_sigset))
        return -EINVAL;

    ti->sa_old_mask = ti->sa_mask;
    if (int rc = change_mask(ti, SIG_SETMASK, mask))
        return rc;

    ti->in_sigsuspend = true;
    return sys_pause();
}

int sys_signal()
{
    return -ENOSYS;
}

int sys_sigaction()
{
    return -ENOSYS;
}

int sys_sigprocmask()
{
    return -ENOSYS;
}
