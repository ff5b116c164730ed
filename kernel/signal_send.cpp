// Sending signals. Stopping and continuing happen here and now. Running a handler and dying are
// things that the target does itself, so for those the signal is queued and the target woken.

#include "signal_state.h"

#include <zomek/kernel/exit.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/sched.h>

// clang-format off
static const char *const signal_names[] = {
    "",        "SIGHUP",  "SIGINT",    "SIGQUIT", "SIGILL",   "SIGTRAP", "SIGABRT", "SIGBUS",
    "SIGFPE",  "SIGKILL", "SIGUSR1",   "SIGSEGV", "SIGUSR2",  "SIGPIPE", "SIGALRM", "SIGTERM",
    "",        "SIGCHLD", "SIGCONT",   "SIGSTOP", "SIGTSTP",  "SIGTTIN", "SIGTTOU", "SIGURG",
    "SIGXCPU", "SIGXFSZ", "SIGVTALRM", "SIGPROF", "SIGWINCH", "SIGPOLL", "SIGPWR",  "SIGSYS",
};
// clang-format on

const char *get_signal_name(int sig)
{
    return u32(sig) < ARRAY_SIZE(signal_names) ? signal_names[sig] : "";
}

static sig_action default_action(int sig)
{
    switch (sig) {
    case SIGCHLD:
    case SIGURG:
    case SIGWINCH:
        return sig_action::ignore;
    case SIGCONT:
        return sig_action::resume;
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
        return sig_action::stop;
    default:
        return sig_action::terminate;
    }
}

sig_action signal_action(const process *pi, int sig)
{
    switch (disposition(pi, sig)) {
    case SIG_DFL:
        // Process 1 gets only the signals that it has asked for.
        return pi->pid == INIT_PID ? sig_action::ignore : default_action(sig);
    case SIG_IGN:
        return sig_action::ignore;
    default:
        return sig_action::handle;
    }
}

void stop_task(task *ti, int sig)
{
    if (ti->sa_pending.has(SIGKILL))
        return;

    // The child's release would undo the stop, so a vfork parent takes it afterwards.
    if (ti->vfork_stopped) {
        ti->sa_pending.add(sig);
        return;
    }

    if (!ti->stopped)
        ti->was_stopped = false;

    ti->stopped = true;
    ti->exit_wstatus = wstatus_stopped(sig);
    wake_up_tasks_waiting_on(ti, task_stopped);

    if (ti == get_curr_task())
        sched_set_need_resched();
}

// Whatever stop still waits is taken back: blocked, or put off by vfork.
static void continue_task(task *ti)
{
    for (int sig = SIGSTOP; sig <= SIGTTOU; sig++)
        dequeue_signal(ti, sig);

    if (ti->vfork_stopped)
        return;

    ti->stopped = false;
    ti->exit_wstatus = WSTATUS_CONTINUED;
    wake_up_tasks_waiting_on(ti, task_continued);
}

static void signal_wakeup_task(task *ti)
{
    if (ti->vfork_stopped)
        return;

    interrupt_sleep(ti);
    ti->stopped = false;
}

static void queue_signal(task *ti, int sig)
{
    ti->sa_pending.add(sig);
    if (!ti->sa_mask.has(sig))
        signal_wakeup_task(ti);
}

static void do_send_signal(task *ti, int sig, int flags)
{
    ASSERT(sig >= 0 && sig <= MAX_SIGNAL);

    if (sig == 0 || ti->nested_sig_handlers == SIG_TASK_DYING)
        return;

    // Whatever the disposition: to drop it would be to run the faulting instruction for ever.
    if (flags & SIG_FL_FORCED) {
        ti->sa_fault_pending.add(sig);
        ti->sa_mask.remove(sig);
        queue_signal(ti, sig);
        return;
    }

    if (sig == SIGCONT)
        continue_task(ti);

    // The disposition may change before the signal is unblocked, so it waits whatever it would do
    // now. It is acted on at delivery, as if it had just come.
    if (ti->sa_mask.has(sig)) {
        ti->sa_pending.add(sig);
        return;
    }

    switch (signal_action(ti->pi, sig)) {
    case sig_action::handle:
    case sig_action::terminate:
        queue_signal(ti, sig);
        break;
    case sig_action::stop:
        stop_task(ti, sig);
        break;
    case sig_action::resume:
        break;
    case sig_action::ignore:
        if (ti->pi->pid == INIT_PID && sig != SIGCHLD)
            printk("WARNING: ignoring signal %s[%d] sent to init (pid 1)\n", get_signal_name(sig),
                   sig);
        break;
    }
}

int send_signal2(int pid, int tid, int sig, int flags)
{
    preempt_guard no_preempt;

    task *ti = get_task(tid);
    if (!ti || is_kernel_thread(ti) || ti->pi->pid != pid)
        return -ESRCH;
    if ((flags & SIG_FL_PROCESS) && !ti->is_main_thread)
        return -ESRCH;

    if (ti->state != TASK_STATE_ZOMBIE)
        do_send_signal(ti, sig, flags);
    return 0;
}

// The members first, then the leader, then the sender. Process 1 hears only from itself.
int send_signal_to_group(int pgid, int sig)
{
    preempt_guard no_preempt;
    const process *sender = get_curr_proc();
    const process *leader = nullptr;
    int result = -ESRCH;

    const auto send_to = [&](const process *pi) {
        if (send_signal(pi->pid, sig, SIG_FL_PROCESS) == 0)
            result = 0;
    };

    for (const task &ti : all_tasks()) {
        const process *pi = ti.pi;
        if (pi->pgid != pgid || pi == sender || pi->pid == INIT_PID)
            continue;

        if (pi->pid == pgid)
            leader = pi;
        else
            send_to(pi);
    }

    if (leader)
        send_to(leader);
    if (sender->pgid == pgid)
        send_to(sender);
    return result;
}

static bool is_sendable(int sig)
{
    return sig >= 0 && sig <= MAX_SIGNAL;
}

static int send_signal_to_all_others(int sig)
{
    preempt_guard no_preempt;

    for (const task &ti : all_tasks())
        if (!is_kernel_thread(&ti) && &ti != get_curr_task())
            send_signal(ti.tid, sig, SIG_FL_PROCESS);

    return 0;
}

int sys_kill(int pid, int sig)
{
    if (!is_sendable(sig))
        return -EINVAL;

    if (pid > 0)
        return send_signal(pid, sig, SIG_FL_PROCESS);
    if (pid == 0)
        return send_signal_to_group(get_curr_proc()->pgid, sig);
    if (pid == -1)
        return send_signal_to_all_others(sig);

    // The lowest int has no opposite.
    return pid == INT32_MIN ? -ESRCH : send_signal_to_group(-pid, sig);
}

int sys_tkill(int tid, int sig)
{
    return is_sendable(sig) && tid > 0 ? send_signal(tid, sig, 0) : -EINVAL;
}

int sys_tgkill(int tgid, int tid, int sig)
{
    if (tgid != tid) {
        printk("sys_tgkill: pid != tid NOT SUPPORTED yet.\n");
        return -EINVAL;
    }
    return is_sendable(sig) && tid > 0 ? send_signal2(tgid, tid, sig, 0) : -EINVAL;
}
