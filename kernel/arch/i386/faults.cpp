// Exceptions. One in user mode becomes a signal; one in the kernel aborts the fault-resumable call
// that expected it, or else is a panic.

#include "faults.h"
#include "entry.h"

#include <zomek/kernel/arch/cpu.h>
#include <zomek/kernel/arch/fault_resumable.h>
#include <zomek/kernel/panic.h>
#include <zomek/kernel/preempt.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/task.h>

// clang-format off
const char *const x86_exception_names[FAULTS_COUNT] = {
    "Division By Zero",       "Debug",                       "Non Maskable Interrupt",
    "Breakpoint",             "Into Detected Overflow",      "Out of Bounds",
    "Invalid Opcode",         "No Coprocessor",              "Double Fault",
    "Coprocessor Segment Overrun", "Bad TSS",                "Segment Not Present",
    "Stack Fault",            "General Protection Fault",    "Page Fault",
    "Unknown Interrupt",      "Coprocessor Fault",           "Alignment Check",
    "Machine Check",
    "Reserved", "Reserved", "Reserved", "Reserved", "Reserved", "Reserved", "Reserved",
    "Reserved", "Reserved", "Reserved", "Reserved", "Reserved", "Reserved",
};
// clang-format on

struct signalling_fault {
    // The key by which handle_signalling_fault() searches the table.
    int fault_num;
    int signum;            // when it happens in user mode
    const char *in_kernel; // how the panic names it otherwise; null for an unhandled fault
};

// clang-format off
static constexpr signalling_fault signalling_faults[] = {
    {FAULT_DIVISION_BY_ZERO,   SIGFPE,  "Division by zero"},
    {FAULT_DEBUG,              SIGTRAP},
    {FAULT_OUT_OF_BOUNDS,      SIGSEGV},
    {FAULT_INVALID_OPCODE,     SIGILL,  "Illegal instruction"},
    {FAULT_BAD_TSS,            SIGSEGV},
    {FAULT_SEG_NOT_PRESENT,    SIGBUS},
    {FAULT_STACK_FAULT,        SIGBUS},
    {FAULT_GENERAL_PROTECTION, SIGSEGV, "General protection"},
    {FAULT_COPROC_FAULT,       SIGFPE,  "Co-processor (fpu)"},
    {FAULT_ALIGNMENT_CHECK,    SIGBUS},
    {FAULT_SIMD,               SIGFPE},
};
// clang-format on

static fault_handler fault_handlers[FAULTS_COUNT];

// A second call for the same fault replaces the handler. A fault that has none ends in
// unhandled_fault().
void set_fault_handler(int fault_num, fault_handler handler)
{
    ASSERT(is_fault(fault_num));
    fault_handlers[fault_num] = handler;
}

[[noreturn]] static void unhandled_fault(const regs_t *r)
{
    panic("Unhandled fault #%i: %s [err: %p] EIP: %p", r->int_num, x86_exception_names[r->int_num],
          (void *)r->err_code, (void *)r->eip);
}

static void handle_signalling_fault(regs_t *r)
{
    const signalling_fault *f = signalling_faults;
    // The search has no end test. It relies on install_basic_fault_handlers() installing this
    // handler only for faults that are in the table.
    while (f->fault_num != r->int_num)
        f++;

    // The signal is only sent here. fault_entry() processes it once handle_fault() has returned,
    // before the way back to user mode.
    if (regs_in_user_mode(r))
        send_signal(get_curr_tid(), f->signum, SIG_FL_PROCESS | SIG_FL_FORCED);
    else if (f->in_kernel)
        panic("%s fault. Error: %p\n", f->in_kernel, (void *)r->err_code);
    else
        unhandled_fault(r);
}

// There is no debugger to tell, so a breakpoint just goes on.
static void handle_debugbreak(regs_t *) {}

void install_basic_fault_handlers()
{
    for (const signalling_fault &f : signalling_faults)
        set_fault_handler(f.fault_num, handle_signalling_fault);

    set_fault_handler(FAULT_BREAKPOINT, handle_debugbreak);
}

// Runs func(arg) so that a fault in the mask aborts it. handle_resumable_fault() then puts the
// fault's bit in EAX of the record kept in fault_resume_regs and switches to that record, so the
// assembly call returns the bit: 0x4000 for a page fault, number 14. Nothing unwinds func's stack,
// so whatever it had acquired stays acquired.
u32 fault_resumable_call_raw(u32 mask, void (*func)(void *), void *arg)
{
    task *curr = get_curr_task();
    // Calls may nest. The inner one overwrites both fields, and the outer one needs its own back
    // afterwards.
    regs_t *const outer_regs = curr->fault_resume_regs;
    const u32 outer_mask = curr->faults_resume_mask;
    const int preempt_count = get_preempt_disable_count();

    curr->faults_resume_mask = mask;
    const u32 fault = asm_fault_resumable_call(&curr->fault_resume_regs, func, arg);
    curr->faults_resume_mask = outer_mask;
    curr->fault_resume_regs = outer_regs;

    // An aborted call skips the enable_preemption() of fault_entry(), and perhaps some of func's
    // own. With a count of 1 before the call, the fault raises it to at least 2, and this makes it
    // 1 again.
    if (fault)
        atomic_store(&__disable_preempt, preempt_count);
    return fault;
}

static bool is_fault_resumable(int fault_num)
{
    // The mask is that of the innermost call. A fault that only an outer call expects does not
    // count as resumable.
    return get_curr_task()->faults_resume_mask & 1u << fault_num;
}

// Leaves fault_entry() by the back door, so it undoes that routine's accounting.
[[noreturn]] static void handle_resumable_fault(const regs_t *r)
{
    task *curr = get_curr_task();

    // fault_entry() may have enabled interrupts, and context_switch() needs them disabled. The
    // preemption count is left to fault_resumable_call_raw().
    disable_interrupts_forced();
    pop_nested_interrupt();
    curr->running_in_kernel--;

    curr->fault_resume_regs->eax = 1u << r->int_num;
    context_switch(curr->fault_resume_regs);
}

[[noreturn]] static void fault_in_panic(const regs_t *r)
{
    // This has to come first. If the printk() below faults, control arrives here again, now with
    // that fault in the mask, and goes back to the call, which ends in halt_forever(). Without the
    // test, each fault would start another printk().
    if (is_fault_resumable(r->int_num))
        handle_resumable_fault(r);

    // It may be printing itself that faults.
    (void)fault_resumable_call(ALL_FAULTS_MASK, [r] {
        printk("FATAL: %s [%d] while in panic state [E: 0x%x, EIP: %p]\n",
               x86_exception_names[r->int_num], r->int_num, r->err_code, (void *)r->eip);
    });
    halt_forever();
}

void handle_fault(regs_t *r)
{
    const int int_num = r->int_num;
    ASSERT(is_fault(int_num));

    if (in_panic())
        fault_in_panic(r);

    // Asked before the resumable test: a write that copy-on-write settles is no error, and must
    // not abort a call that expects page faults.
    if (int_num == FAULT_PAGE_FAULT && handle_potential_cow(r))
        return;

    // Goes before the installed handlers, so an expected fault neither sends a signal nor panics.
    if (is_fault_resumable(int_num))
        handle_resumable_fault(r);

    if (!fault_handlers[int_num])
        unhandled_fault(r);

    fault_handlers[int_num](r);
}
