// What sending, delivering and the signal system calls have in common.
// Everything here needs preemption disabled.

#pragma once

#include <zomek/kernel/task.h>

constexpr s16 TRACE_LEVEL_SIGNALS = 10;

enum class sig_action {
    terminate,
    ignore,
    stop,
    resume,
    handle,
};

inline sighandler_t disposition(const process *pi, int sig)
{
    return pi->sa_handlers[sig - 1];
}

// What the signal would do to the process now, given its disposition.
sig_action signal_action(const process *pi, int sig);

void stop_task(task *ti, int sig);

inline void dequeue_signal(task *ti, int sig)
{
    ti->sa_pending.remove(sig);
    ti->sa_fault_pending.remove(sig);
}

// The signal for which the task must now run a handler or die, or 0; it stays pending. Those that
// need neither are dealt with on the way. `leaving_handler` counts a running handler as finished.
int next_signal(task *ti, bool leaving_handler);
