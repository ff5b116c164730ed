// The end of the road: freeze the system, say what happened and where, and stop.
//
// A panic may come at any time, so it relies on as little as it can: it makes a terminal if there
// is none, survives a message that cannot be printed, and even an overflow of its own stack.

#include <zomek/kernel/arch/cpu.h>
#include <zomek/kernel/arch/cpu_features.h>
#include <zomek/kernel/arch/fault_resumable.h>
#include <zomek/kernel/arch/panic_regs.h>
#include <zomek/kernel/boot.h>
#include <zomek/kernel/cmdline.h>
#include <zomek/kernel/irq.h>
#include <zomek/kernel/panic.h>
#include <zomek/kernel/power.h>
#include <zomek/kernel/preempt.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/system_mmap.h>
#include <zomek/kernel/task.h>
#include <zomek/kernel/term.h>
#include <zomek/kernel/tty.h>
#include <zomek/kernel/zomek_cmd.h>

bool __in_panic;
bool __in_double_fault;
bool __in_panic_debugger;

static bool first_in_panic_double_fault; // a double fault has been reported, or is being
static bool first_printk_ok;             // the terminal works

// The first panic's message. Its arguments are on a stack that is never popped.
static const char *saved_fmt;
static va_list saved_args;

static int stop_all_other_tasks(task *ti, void *)
{
    if (ti != get_curr_task())
        ti->stopped = true;
    return 0;
}

// Leaves only the console's input alive, for the debugger.
static void stop_all_but_the_keyboard()
{
    const int console_irq = kopt_sercon ? X86_PC_COM1_COM3_IRQ : X86_PC_KEYBOARD_IRQ;

    for (int irq = 0; irq < IRQ_COUNT; irq++)
        if (irq != console_irq)
            irq_set_mask(irq);

    preempt_guard no_preempt;
    iterate_over_tasks(stop_all_other_tasks, nullptr);
}

static void take_over_terminal()
{
    if (!term_is_initialized()) {
        init_console();
        return;
    }

    if (__curr_tty)
        tty_setup_for_panic(__curr_tty);
    term_restart_output();
}

static void print_message(const char *fmt, va_list args)
{
    if (u32 fault = fault_resumable_call(ALL_FAULTS_MASK, vprintk, fmt, args))
        printk("[panic] Got fault %d while trying to print the panic message.",
               get_fault_num(fault));
    printk("\n");
}

static void panic_print_task_info(const task *ti)
{
    if (ti == kernel_process || ti->tid == -1)
        printk("Current task: NONE\n");
    else if (is_kernel_thread(ti))
        printk("Current task [KERNEL]: tid: %i [%s], kernel stack: %p\n", ti->tid,
               ti->kthread_name ? ti->kthread_name : "???", ti->kernel_stack);
    else
        printk("Current task [USER]: tid: %i, pid: %i, kernel stack: %p\n", ti->tid, ti->pi->pid,
               ti->kernel_stack);
}

static void print_machine_state()
{
    panic_print_task_info(get_curr_task());
    panic_dump_nested_interrupts();

    if (__in_double_fault)
        copy_main_tss_on_regs(&panic_state_regs);

    if (kopt_panic_regs)
        dump_regs(&panic_state_regs);
    else if (__in_double_fault)
        printk("SP: %p\n", reinterpret_cast<void *>(panic_state_regs.esp));

    if (!kopt_panic_nobt)
        dump_stacktrace(panic_state_regs.ebp, get_curr_pdir());

    if (kopt_panic_mmap)
        dump_memory_map();
}

void panic(const char *fmt, ...)
{
    disable_interrupts_forced();

    // Only one second panic is worth a report: the double fault of a panic that ran out of stack.
    const bool overflowed = in_panic();
    if (overflowed && (!__in_double_fault || first_in_panic_double_fault)) {
        if (first_printk_ok)
            printk("[panic] Got panic while in panic state. Halt.\n");
        halt_forever();
    }

    __in_panic = true;
    first_in_panic_double_fault = __in_double_fault;
    atomic_store(&__disable_preempt, 0);
    disable_fpu_features();

    // A fault from here on must not resume the code that panicked.
    get_curr_task()->faults_resume_mask = 0;

    va_list args;
    va_start(args, fmt);
    if (!overflowed) {
        saved_fmt = fmt;
        va_copy(saved_args, args);
    }

    if (kopt_panic_kb) {
        stop_all_but_the_keyboard();
        enable_interrupts_forced();
    }

    if (!__in_double_fault)
        panic_save_current_state();

    take_over_terminal();
    printk("\n********************** KERNEL PANIC **********************\n");
    first_printk_ok = true;

    print_message(fmt, args);
    va_end(args);

    if (overflowed) {
        printk("[panic] The double fault occurred in panic (stack overflow)\n");
        printk("[panic] Original panic message: <<\n");
        print_message(saved_fmt, saved_args);
        printk(">>\n");
    }

    print_machine_state();
    debug_qemu_turn_off_machine();

    if (kopt_panic_kb) {
        __in_panic_debugger = true;
        sys_zomek_cmd(ZOMEK_CMD_DEBUGGER_TOOL, 0, 0, 0, 0);
    }
    halt_forever();
}
