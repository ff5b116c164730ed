// The system-call table, and a handler for each call that Linux has and this kernel lacks.

#include <zomek/kernel/syscalls.h>

#include <zomek/kernel/arch/task_state.h>
#include <zomek/kernel/clock.h>
#include <zomek/kernel/cwd.h>
#include <zomek/kernel/exec.h>
#include <zomek/kernel/exit.h>
#include <zomek/kernel/fork.h>
#include <zomek/kernel/fs/fs_syscalls.h>
#include <zomek/kernel/misc_syscalls.h>
#include <zomek/kernel/poll.h>
#include <zomek/kernel/process_ids.h>
#include <zomek/kernel/process_mm.h>
#include <zomek/kernel/rusage.h>
#include <zomek/kernel/signal.h>
#include <zomek/kernel/zomek_cmd.h>
#include <zomek/modules/tracing.h>

constexpr s16 TRACE_LEVEL_BAD_SYSCALL = 5;

void unknown_syscall_int(regs_t *r, u32 number)
{
    trace_printk_int(TRACE_LEVEL_BAD_SYSCALL, "Unknown syscall %i", int(number));
    r->eax = -ENOSYS;
}

static int __unknown_syscall(regs_t *r)
{
    unknown_syscall_int(r, r->eax);
    return -ENOSYS;
}

[[gnu::noinline]] static int missing_syscall(const char *handler_name)
{
    trace_printk_int(TRACE_LEVEL_BAD_SYSCALL, "Syscall NOT IMPLEMENTED: %s()", handler_name);
    return -ENOSYS;
}

// The table forgets a handler's type, so this is the last chance to check it.
template <typename Result, typename... Args>
static consteval bool takes_registers(Result (*)(Args...), u32 flags)
{
    const bool wants_regs = (std::is_same_v<Args, regs_t *> || ...);
    const size_t kernel_pointers = (std::is_pointer_v<Args> + ... + 0);

    return wants_regs == bool(flags & SYSCALL_FL_PASS_REGS) && kernel_pointers == wants_regs &&
           sizeof...(Args) <= 6u + wants_regs && ((sizeof(Args) == sizeof(ulong)) && ...) &&
           sizeof(Result) == sizeof(ulong);
}

// Each missing call has a function of its own because the tracer names a call by its symbol.
#define SYSCALL(number, name, flags) static_assert(takes_registers(sys_##name, flags));
#define MISSING(number, name)             \
    static int sys_##name()               \
    {                                     \
        return missing_syscall(__func__); \
    }
#define OBSOLETE(number)
#define UNUSED(number)
#include <zomek/kernel/arch/syscall_list.h>

// The compiler accepts the designators only in sequence, which keeps the list honest.
#define ENTRY(number, handler, flags) \
    [number] = {reinterpret_cast<syscall_handler>(handler), flags},

const syscall_table_entry syscalls[MAX_SYSCALLS] = {
#define SYSCALL(number, name, flags) ENTRY(number, sys_##name, flags)
#define MISSING(number, name) ENTRY(number, sys_##name, 0)
#define OBSOLETE(number) ENTRY(number, __unknown_syscall, SYSCALL_FL_PASS_REGS)
#define UNUSED(number) [number] = {},
#include <zomek/kernel/arch/syscall_list.h>
};

void *get_syscall_func_ptr(u32 number)
{
    return number < MAX_SYSCALLS ? reinterpret_cast<void *>(syscalls[number].handler) : nullptr;
}

int get_syscall_num(const void *handler)
{
    for (u32 number = 0; handler && number < MAX_SYSCALLS; number++)
        if (get_syscall_func_ptr(number) == handler)
            return number;

    return -1;
}
