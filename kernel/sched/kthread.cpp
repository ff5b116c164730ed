// The beginning and the end of kernel threads.

#include <zomek/kernel/exit.h>
#include <zomek/kernel/kthread.h>
#include <zomek/kernel/sched.h>

// Starts, awaits and ends kernel threads. Creation runs with preemption disabled, so the chosen
// tid cannot be taken by another thread before add_task() enters it in the tree. A join sleeps
// until that tid has left the tree, which happens while the exiting thread's memory is being
// freed.
int kthread_create2(kthread_func func, const char *name, int flags, void *arg)
{
    ASSERT(name != NULL);

    regs_t r;
    kthread_create_init_regs_arch(&r, func);

    preempt_guard no_preempt;

    const int tid = create_new_kernel_tid();
    if (tid < 0)
        return -EAGAIN;

    task *ti = allocate_new_thread(kernel_process_pi, tid, flags & KTH_ALLOC_BUFS);
    if (!ti)
        return -ENOMEM;

    ASSERT(is_kernel_thread(ti));
    ti->kthread_name = name[0] == '&' ? name + 1 : name;
    // add_task() files the task by its state, so this has to be set first.
    ti->state = TASK_STATE_RUNNABLE;
    ti->running_in_kernel = IN_SYSCALL_FLAG;
    if (flags & KTH_WORKER_THREAD)
        ti->worker_thread = static_cast<worker_thread *>(arg);

    task_info_reset_kernel_stack(ti);
    kthread_create_setup_initial_stack(ti, &r, arg);
    add_task(ti);
    return tid;
}

int kthread_join(int tid, bool ignore_signals)
{
    ASSERT(is_preemption_enabled());
    preempt_guard no_preempt;

    // Looked up again after each wake-up; a tid that is already gone gives 0 at once.
    while (task *ti = get_task(tid)) {
        const wait_target its_exit = {WOBJ_TASK, id_as_wait_ptr(tid), 0, &ti->tasks_waiting_list};

        if (ignore_signals)
            sleep_on(its_exit);
        else if (int rc = sleep_on_interruptible(its_exit))
            return rc;
    }
    return 0;
}

int kthread_join_all(const int *tids, size_t count, bool ignore_signals)
{
    for (size_t i = 0; i < count; i++)
        if (int rc = kthread_join(tids[i], ignore_signals))
            return rc;
    return 0;
}

void kthread_exit()
{
    task *curr = get_curr_task();

    // A joiner woken below must not run before this thread has been removed. exit_current_task()
    // insists on a count of exactly 1, so callers must have preemption enabled.
    disable_preemption();
    wake_up_tasks_waiting_on(curr, task_exited);
    task_change_state(curr, TASK_STATE_ZOMBIE);
    exit_current_task();
}
