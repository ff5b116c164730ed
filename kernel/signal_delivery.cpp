// Delivering signals on a task's way back to user mode, and coming back from a handler.

#include "signal_state.h"

#include <zomek/kernel/exit.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/sched.h>
#include <zomek/modules/tracing.h>

// What a handler's `ret` leaves below the saved registers: the signal number and two spare words.
constexpr ulong HANDLER_ARGS_SIZE = 3 * sizeof(ulong);

static bool in_handler(const task *ti)
{
    return ti->nested_sig_handlers > 0;
}

// The signal that can be neither blocked nor put off until a handler returns, or 0.
static int urgent_signal(const task *ti)
{
    return ti->sa_pending.has(SIGKILL) ? int{SIGKILL} : ti->sa_fault_pending.first();
}

static int first_unmasked_signal(const task *ti)
{
    return ti->sa_pending.without(ti->sa_mask).first();
}

bool pending_signals()
{
    const task *ti = get_curr_task();
    return urgent_signal(ti) || (!in_handler(ti) && first_unmasked_signal(ti));
}

bool fatal_signal_pending(const task *ti)
{
    if (ti->sa_pending.has(SIGKILL))
        return true;
    if (in_handler(ti))
        return false;

    k_sigset unmasked = ti->sa_pending.without(ti->sa_mask);
    for (int sig; (sig = unmasked.first()); unmasked.remove(sig))
        if (signal_action(ti->pi, sig) == sig_action::terminate)
            return true;
    return false;
}

void drop_all_pending_signals(task *ti)
{
    ti->sa_pending = {};
    ti->sa_fault_pending = {};
}

int next_signal(task *ti, bool leaving_handler)
{
    if (int sig = urgent_signal(ti))
        return sig;
    if (in_handler(ti) && !leaving_handler)
        return 0;

    // The disposition may have changed since a signal was queued.
    while (int sig = first_unmasked_signal(ti)) {
        const sig_action action = signal_action(ti->pi, sig);
        if (action == sig_action::handle || action == sig_action::terminate)
            return sig;

        dequeue_signal(ti, sig);
        if (action == sig_action::stop)
            stop_task(ti, sig);
    }
    return 0;
}

// `sig` is pending, or is SIGKILL.
static void kill_task(task *ti, sig_state state, regs_t *r, int sig)
{
    // Dying takes time and may sleep, which is no business for the middle of a task switch. The
    // task is sent into a system call instead, and meets the signal again there.
    if (state == sig_in_usermode) {
        ti->sa_pending.add(sig);
        setup_pause_trampoline(r);
        return;
    }

    enable_preemption();
    terminate_process(0, sig);
}

static void enter_handler(task *ti, sig_state state, regs_t *r, int sig)
{
    const sighandler_t handler = disposition(ti->pi, sig);

    trace_printk_int(TRACE_LEVEL_SIGNALS, "Setup signal handler %p for TID %d for signal %s[%d]",
                     reinterpret_cast<void *>(handler), ti->tid, get_signal_name(sig), sig);
    dequeue_signal(ti, sig);

    // So a fault that its handler does not mend is fatal the second time.
    process *pi = ti->pi;
    if (pi->sa_one_shot.has(sig)) {
        pi->sa_handlers[sig - 1] = SIG_DFL;
        pi->sa_one_shot.remove(sig);
    }

    if (setup_sig_handler(ti, state, r, handler, sig)) {
        printk("WARNING: can't setup stack for task %d: kill\n", ti->tid);
        kill_task(ti, state, r, SIGKILL);
    }
}

// A program may leave its handler by longjmp. All that shows of it is a stack pointer that has
// risen above the handler's frame.
static bool forget_abandoned_handler(task *ti, const regs_t *r)
{
    if (!in_handler(ti) || r->useresp <= ti->sig_frame)
        return false;

    ti->nested_sig_handlers = 0;
    ti->in_sigsuspend = false;
    return true;
}

// In a system call a stop takes effect at once. Elsewhere the next interrupt sees to it.
static int next_signal_after_stops(task *ti, sig_state state)
{
    const bool can_wait = state != sig_in_usermode && state != sig_in_fault;

    for (;;) {
        const int sig = next_signal(ti, state == sig_in_return);
        if (!can_wait || !task_is_parked(ti))
            return sig;
        wait_while_stopped();
    }
}

bool process_signals(task *ti, sig_state state, regs_t *r)
{
    if (ti->sa_pending.empty() && !ti->stopped && !in_handler(ti)) [[likely]]
        return false;

    // What has waited for that handler can wait for this call too, rather than make it fail.
    if (state != sig_in_return && forget_abandoned_handler(ti, r) && state == sig_pre_syscall)
        return false;

    const int sig = next_signal_after_stops(ti, state);
    if (!sig)
        return false;

    const bool has_handler = signal_action(ti->pi, sig) == sig_action::handle;
    const bool fatal = !has_handler || (in_handler(ti) && state != sig_in_return);

    // A task that is sent elsewhere to die is reported there.
    if (__tracing_on && sig != SIGKILL && !(fatal && state == sig_in_usermode))
        trace_signal_delivered_int(ti->tid, sig);

    if (fatal)
        kill_task(ti, state, r, sig);
    else
        enter_handler(ti, state, r, sig);
    return true;
}

long sys_rt_sigreturn()
{
    task *ti = get_curr_task();
    regs_t *r = ti->state_regs;

    if (!in_handler(ti))
        return -ENOSYS;

    trace_printk_int(TRACE_LEVEL_SIGNALS, "Done running signal handler");
    r->useresp += HANDLER_ARGS_SIZE;

    // A further handler takes over the registers that were saved for this one.
    bool chained = process_signals(ti, sig_in_return, r);

    if (!chained && ti->in_sigsuspend) {
        ti->sa_mask = ti->sa_old_mask;
        ti->in_sigsuspend = false;
        chained = process_signals(ti, sig_in_return, r);
    }
    if (!chained)
        restore_regs_from_user_stack(r);

    ti->nested_sig_handlers--;
    ASSERT(ti->nested_sig_handlers >= 0);
    return r->eax;
}
