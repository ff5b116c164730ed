// The way through a system call: the number is in EAX, the arguments are in EBX, ECX, EDX, ESI,
// EDI and EBP, and the result goes back in EAX.

#include <zomek/kernel/syscalls.h>

#include <zomek/kernel/sched.h>
#include <zomek/modules/tracing.h>

static bool is_traced(u32 number)
{
    return __tracing_on && get_curr_task()->traced && traced_syscalls[number];
}

static long do_syscall_int(syscall_handler handler, regs_t *r, ulong arg6, bool pass_regs)
{
    using plain = long (*)(ulong, ulong, ulong, ulong, ulong, ulong);
    using with_regs = long (*)(regs_t *, ulong, ulong, ulong, ulong, ulong, ulong);

    if (pass_regs)
        return reinterpret_cast<with_regs>(handler)(r, r->ebx, r->ecx, r->edx, r->esi, r->edi,
                                                    arg6);

    return reinterpret_cast<plain>(handler)(r->ebx, r->ecx, r->edx, r->esi, r->edi, arg6);
}

// Inlined, so that the common road is compiled without a test of any flag.
[[gnu::always_inline]] static inline void run_syscall(regs_t *r, u32 number, u32 flags)
{
    task *curr = get_curr_task();
    const bool signals = !(flags & SYSCALL_FL_NO_SIGNALS);
    const bool preemptible = !(flags & SYSCALL_FL_NO_PREEMPT);
    const bool traceable = !(flags & SYSCALL_FL_NO_TRACE);

    // The frame that this builds says that the call was interrupted, so the call must not run.
    if (signals && process_signals(curr, sig_pre_syscall, r))
        return;

    if (preemptible)
        enable_preemption();

    // For sysenter the caller lends EBP to hold its stack pointer, having pushed the real one.
    ulong arg6 = r->ebp;
    if ((r->custom_flags & REGS_FL_SYSENTER) && user_ptr<const ulong>(r->ebp).read(&arg6)) {
        r->eax = -EFAULT;
    } else {
        if (traceable && is_traced(number))
            trace_syscall_enter_int(number, r->ebx, r->ecx, r->edx, r->esi, r->edi, arg6);

        r->eax = do_syscall_int(syscalls[number].handler, r, arg6, flags & SYSCALL_FL_PASS_REGS);

        if (traceable && is_traced(number))
            trace_syscall_exit_int(number, r->eax, r->ebx, r->ecx, r->edx, r->esi, r->edi, arg6);
    }

    if (preemptible)
        disable_preemption();

    if (signals)
        process_signals(curr, sig_in_syscall, r);
}

static void do_syscall(regs_t *r, u32 number)
{
    run_syscall(r, number, 0);
}

static void do_special_syscall(regs_t *r, u32 number)
{
    run_syscall(r, number, syscalls[number].flags);
}

void handle_syscall(regs_t *r)
{
    const u32 number = r->eax;

    // sysenter had cleared the flag by the time its stub saved it.
    r->eflags |= EFLAGS_IF;
    save_current_task_state(r, false);
    set_current_task_in_kernel();

    if (number >= MAX_SYSCALLS || !syscalls[number].handler)
        unknown_syscall_int(r, number);
    else if (syscalls[number].flags)
        do_special_syscall(r, number);
    else
        do_syscall(r, number);

    set_current_task_in_user_mode();
}
