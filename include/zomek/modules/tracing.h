// The tracer: records the system calls, signals and messages of traced tasks in a ring of events.

#pragma once

#include <zomek/common/types.h>

extern bool __tracing_on;
extern bool *traced_syscalls; // by number; exists before __tracing_on can be set

void trace_syscall_enter_int(u32 sn, ulong a1, ulong a2, ulong a3, ulong a4, ulong a5, ulong a6);
void trace_syscall_exit_int(u32 sn, long retval, ulong a1, ulong a2, ulong a3, ulong a4, ulong a5,
                            ulong a6);

// The log. The lower the level, from 1, the more important the message. Callable in any context.
void init_trace_printk();
[[gnu::format(printf, 2, 3)]] void trace_printk_int(s16 level, const char *fmt, ...);
void trace_printk_raw_int(s16 level, const char *buf, size_t len);

void trace_signal_delivered_int(int tid, int signum);
void trace_task_killed_int(int signum);

const char *get_errno_name(int errnum);
