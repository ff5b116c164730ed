// How a parent learns that a child has exited, stopped or continued.
//
// A parent that waits for one child stands in that child's wait list. One that waits for several
// stands in none, and each child looks at its parent's wait object to see whether it is meant.

#include <zomek/kernel/exit.h>

#include <zomek/kernel/rusage.h>
#include <zomek/kernel/sched.h>

enum : int {
    WNOHANG = 1,
    WUNTRACED = 2,
    WCONTINUED = 8,
};

// A waiter's flags are its options.
static bool waiter_wants(u32 options, wakeup_reason reason)
{
    return reason == task_exited || (options & (reason == task_stopped ? WUNTRACED : WCONTINUED));
}

// Whether wait4's first argument takes in the child.
static bool selects_child(int pid, const process *parent, const process *child)
{
    if (pid > 0)
        return child->pid == pid;
    if (pid == 0)
        return child->pgid == parent->pgid;
    return pid == -1 || pid == -child->pgid;
}

void wake_up_tasks_waiting_on(task *ti, wakeup_reason reason)
{
    ASSERT(!is_preemption_enabled());

    for (wait_obj &wo : waiters_of(ti->tasks_waiting_list)) {
        ASSERT(wo.type == WOBJ_TASK);
        if (waiter_wants(wo.extra, reason))
            wake_up(container_of<&task::wobj>(&wo));
    }

    const int parent_pid = ti->pi->parent_pid;
    if (parent_pid == 0)
        return;

    task *parent = get_task(parent_pid);
    const wait_obj &wo = parent->wobj;
    if (wo.type == WOBJ_TASK && selects_child(wait_obj_id(&wo), parent->pi, ti->pi) &&
        waiter_wants(wo.extra, reason))
        wake_up(parent);

    send_signal(parent_pid, SIGCHLD, SIG_FL_PROCESS);
}

// Whether the child has something to tell. A stop or a continue is told only once.
static bool take_report(task *child, int options, int *wstatus)
{
    *wstatus = child->exit_wstatus;
    if (child->state == TASK_STATE_ZOMBIE)
        return true;

    const bool stopped = child->stopped && !child->vfork_stopped;
    if (stopped == child->was_stopped ||
        !waiter_wants(options, stopped ? task_stopped : task_continued))
        return false;

    // Any signal that has work to do continues a task, and leaves the status of its stop behind.
    if (!stopped)
        *wstatus = WSTATUS_CONTINUED;

    child->was_stopped = stopped;
    return true;
}

// A child's time counts for its parent once the parent has collected its exit.
static int report(task *child, int wstatus, user_ptr<int> user_wstatus, user_ptr<k_rusage> rusage)
{
    int result = child->tid;
    const cpu_time used = task_cpu_time_with_children(child);

    if (user_wstatus && user_wstatus.write(wstatus))
        result = -EFAULT;
    if (rusage && rusage.write(cpu_time_to_rusage(used)))
        result = -EFAULT;

    if (child->state == TASK_STATE_ZOMBIE) {
        cpu_time &collected = get_curr_task()->children_time;
        collected.user += used.user;
        collected.kernel += used.kernel;
        remove_task(child);
    }
    return result;
}

static task *child_with_pid(const process *parent, int pid)
{
    task *child = get_task(pid);
    if (!child || is_kernel_thread(child) || child->pi->parent_pid != parent->pid)
        return nullptr;
    return child;
}

int sys_wait4(int pid, user_ptr<int> user_wstatus, int options, user_ptr<k_rusage> rusage)
{
    ASSERT(are_interrupts_enabled());

    preempt_guard no_preempt;
    const process *pi = get_curr_proc();

    for (;;) {
        task *candidate = nullptr;

        // One child is found by its id, so that a parent of many does not walk them all.
        if (pid > 0) {
            candidate = child_with_pid(pi, pid);
            if (int wstatus; candidate && take_report(candidate, options, &wstatus))
                return report(candidate, wstatus, user_wstatus, rusage);
        } else {
            for (task &child : list_of<&task::siblings_node>(pi->children)) {
                if (!selects_child(pid, pi, child.pi))
                    continue;

                candidate = &child;
                if (int wstatus; take_report(&child, options, &wstatus))
                    return report(&child, wstatus, user_wstatus, rusage);
            }
        }

        if (!candidate)
            return -ECHILD;
        if (options & WNOHANG)
            return 0;

        const wait_target target{
            .type = WOBJ_TASK,
            .ptr = id_as_wait_ptr(pid),
            .extra = u32(options),
            .wait_list = pid > 0 ? &candidate->tasks_waiting_list : nullptr,
        };
        if (int rc = sleep_on_interruptible(target))
            return rc;
    }
}

int sys_waitpid(int pid, user_ptr<int> wstatus, int options)
{
    return sys_wait4(pid, wstatus, options, nullptr);
}
