// The end of a process. It first gives up whatever may sleep on release, while it can still run;
// then, in one step, it becomes a zombie, tells its family and leaves the processor for good.

#include <zomek/kernel/exit.h>

#include <zomek/kernel/arch/task_state.h>
#include <zomek/kernel/fs/flock.h>
#include <zomek/kernel/fs/fs_syscalls.h>
#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/power.h>
#include <zomek/kernel/process_mm.h>
#include <zomek/kernel/sched.h>
#include <zomek/kernel/timer.h>
#include <zomek/kernel/tty.h>
#include <zomek/modules/tracing.h>

#include "signal_state.h"

struct exit_callback {
    list_node node; // in task::on_exit
    task_exit_cb func;
};

using exit_callbacks_of = list_of<&exit_callback::node>;

int register_on_task_exit_cb(task_exit_cb cb)
{
    auto *entry = kalloc_obj<exit_callback>();
    if (!entry)
        return -ENOMEM;

    preempt_guard no_preempt;
    entry->func = cb;
    list_add_tail(&get_curr_task()->on_exit, &entry->node);
    return 0;
}

int unregister_on_task_exit_cb(task_exit_cb cb)
{
    preempt_guard no_preempt;

    for (exit_callback &entry : exit_callbacks_of(get_curr_task()->on_exit)) {
        if (entry.func == cb) {
            list_remove(&entry.node);
            kfree_obj(&entry);
            return 0;
        }
    }
    return -ENOENT;
}

// Each entry is gone before its callback runs, so the callback may try to unregister itself.
static void run_exit_callbacks(task *ti)
{
    while (exit_callback *entry = exit_callbacks_of(ti->on_exit).first()) {
        const task_exit_cb func = entry->func;
        list_remove(&entry->node);
        kfree_obj(entry);
        func(ti);
    }
}

static void begin_dying(task *ti)
{
    preempt_guard no_preempt;

    wait_obj_reset(&ti->wobj);
    task_cancel_wakeup_timer(ti);
    ASSERT(ti->state == TASK_STATE_RUNNING || ti->state == TASK_STATE_RUNNABLE);

    // No signal reaches it from now on, so nothing could continue it.
    drop_all_pending_signals(ti);
    ti->nested_sig_handlers = SIG_TASK_DYING;
    ti->stopped = false;
}

// This takes the file mappings with it.
static void close_all_handles(process *pi)
{
    for (int fd = 0; fd < MAX_HANDLES; fd++)
        if (pi->handles[fd])
            sys_close(fd);
}

static void leave_address_space(process *pi)
{
    preempt_guard no_preempt;

    if (pi->vforked)
        vforked_child_transfer_dispose_mi(pi);
    else
        remove_all_user_zero_mem_mappings(pi);

    page_directory *pdir = pi->pdir;
    pi->pdir = __kernel_pdir;
    set_curr_pdir(__kernel_pdir);

    if (!pi->vforked)
        pdir_destroy(pdir);

    // A zombie has no more use for its thread areas, which other processes may need.
    arch_specific_free_proc(pi);
}

static bool ignores_sigchld(const process *pi)
{
    return disposition(pi, SIGCHLD) == SIG_IGN;
}

static void hand_children_to_init(process *pi)
{
    for (task &child : list_of<&task::siblings_node>(pi->children)) {
        list_remove(&child.siblings_node);
        list_add_tail(&get_process(INIT_PID)->children, &child.siblings_node);
        child.pi->parent_pid = INIT_PID;

        if (ignores_sigchld(pi))
            child.pi->automatic_reaping = true;
        if (child.state == TASK_STATE_ZOMBIE)
            wake_up_tasks_waiting_on(&child, task_exited);
    }
}

[[noreturn]] static void init_terminated(int exit_code, int term_sig)
{
    debug_qemu_turn_off_machine();

    if (term_sig)
        panic("Init terminated by signal %s[%d]\n", get_signal_name(term_sig), term_sig);
    panic("Init exited with code: %d\n", exit_code);
}

void terminate_process(int exit_code, int term_sig)
{
    task *ti = get_curr_task();
    process *pi = ti->pi;

    ASSERT(is_preemption_enabled());
    ASSERT(ti->state != TASK_STATE_ZOMBIE);
    ASSERT(!is_kernel_thread(ti));

    if (term_sig && __tracing_on)
        trace_task_killed_int(term_sig);

    begin_dying(ti);
    close_all_handles(pi);
    leave_address_space(pi);

    // Only now: the last release may free a nameless file, whose pages were the program's text.
    if (!pi->vforked)
        release_subsys_flock(pi->elf);
    pi->elf = nullptr;

    disable_preemption();
    task_change_state(ti, TASK_STATE_ZOMBIE);
    ti->exit_wstatus = wstatus_ended(exit_code, term_sig);
    run_exit_callbacks(ti);

    if (pi->pid == INIT_PID)
        init_terminated(exit_code, term_sig);

    hand_children_to_init(pi);
    wake_up_tasks_waiting_on(ti, task_exited);

    if (term_sig && pi->did_set_tty_medium_raw)
        tty_set_medium_raw_mode(pi->proc_tty, false);
    if (pi->vforked)
        unblock_parent_of_vforked_child(pi);
    if (const process *parent = get_process(pi->parent_pid); parent && ignores_sigchld(parent))
        pi->automatic_reaping = true;

    exit_current_task();
}

int sys_exit(int status)
{
    terminate_process(status, 0);
}

int sys_exit_group(int status)
{
    terminate_process(status, 0);
}
