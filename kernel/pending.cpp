// Empty stand-ins for the subsystems that are still to come.

#include <zomek/common/errno.h>
#include <zomek/modules/tracing.h>

// Lets code that calls the tracer or the debugger link without them: each symbol is weak, so a
// strong definition elsewhere replaces it.
[[gnu::weak]] bool __tracing_on;
[[gnu::weak]] bool *traced_syscalls;
[[gnu::weak]] void trace_syscall_enter_int(u32, ulong, ulong, ulong, ulong, ulong, ulong) {}
[[gnu::weak]] void trace_syscall_exit_int(u32, long, ulong, ulong, ulong, ulong, ulong, ulong) {}
[[gnu::weak]] void init_trace_printk() {}
[[gnu::weak]] void trace_printk_int(s16, const char *, ...) {}
[[gnu::weak]] void trace_printk_raw_int(s16, const char *, size_t) {}
[[gnu::weak]] void trace_signal_delivered_int(int, int) {}
[[gnu::weak]] void trace_task_killed_int(int) {}
[[gnu::weak]] int sys_zomek_cmd(int, ulong, ulong, ulong, ulong)
{
    // panic() ignores this result and goes on to halt.
    return -ENOSYS;
}

