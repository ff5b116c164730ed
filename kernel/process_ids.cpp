// Process ids, groups and sessions, and the ids of the only user.

#include <zomek/kernel/process_ids.h>

#include <zomek/kernel/fs/stat.h>
#include <zomek/kernel/preempt.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/task.h>

// Answers the calls that read or change a process's ids, with the group and session kept in the
// process and reached from each task through `pi`. No table of groups exists: a group or session
// is just a number that processes share, so questions about one are settled by walking all tasks.
// sys_setpgid() and sys_setsid() rely on those walks to decide what is allowed, and hold
// preemption off from the first check to the change.
constexpr int PR_SET_NAME = 15;
constexpr u32 ROOT_ID = 0;

// Counts tasks, so a process with three threads adds three. sys_setsid() only asks whether the
// result is 0.
int sched_count_proc_in_group(int pgid)
{
    preempt_guard no_preempt;
    int count = 0;

    for (const task &ti : all_tasks())
        count += ti.pi->pgid == pgid;

    return count;
}

int sched_get_session_of_group(int pgid)
{
    preempt_guard no_preempt;

    // The first member found answers for the whole group, which relies on a group never spanning
    // two sessions.
    for (const task &ti : all_tasks())
        if (ti.pi->pgid == pgid)
            return ti.pi->sid;

    return -ESRCH;
}

int get_traced_tasks_count()
{
    preempt_guard no_preempt;
    int count = 0;

    for (const task &ti : all_tasks())
        count += ti.traced;

    return count;
}

// As a system call names one: 0 is the caller.
static process *find_process(int pid)
{
    return pid ? get_process(pid) : get_curr_proc();
}

int sys_getpid()
{
    return get_curr_proc()->pid;
}

int sys_gettid()
{
    return get_curr_task()->tid;
}

int sys_getppid()
{
    return get_curr_proc()->parent_pid;
}

int sys_getpgrp()
{
    return get_curr_proc()->pgid;
}

int sys_getpgid(int pid)
{
    // Preemption stays off until the field is read, so that the process found cannot go away in
    // between.
    preempt_guard no_preempt;
    const process *pi = find_process(pid);
    return pi ? pi->pgid : -ESRCH;
}

int sys_getsid(int pid)
{
    preempt_guard no_preempt;
    const process *pi = find_process(pid);
    return pi ? pi->sid : -ESRCH;
}

int sys_setpgid(int pid, int pgid)
{
    if (pgid < 0)
        return -EINVAL;

    preempt_guard no_preempt;
    process *pi = find_process(pid);
    if (!pi)
        return -ESRCH;
    if (pid && pi->did_call_execve)
        return -EACCES;
    if (pi->sid != get_curr_proc()->sid)
        return -EPERM;

    if (pgid) {
        // -ESRCH means that the group has no members yet, so there is no session to clash with and
        // the group is founded by this call.
        const int sid = sched_get_session_of_group(pgid);
        if (sid != -ESRCH && sid != pi->sid)
            return -EPERM;
    }

    // A pgid of 0 means the target's own pid: for process 7 it makes or rejoins group 7.
    set_group_ids(pi, pgid ? pgid : pi->pid, pi->sid);
    return 0;
}

int sys_setsid()
{
    preempt_guard no_preempt;
    process *pi = get_curr_proc();
    // The new group takes the caller's pid as its id, so nobody may be using that id. A group
    // leader, say pid 5 in group 5, is refused for this reason.
    if (sched_count_proc_in_group(pi->pid))
        return -EPERM;

    set_group_ids(pi, pi->pid, pi->pid);
    // A new session starts without a controlling terminal.
    pi->proc_tty = nullptr;
    return pi->sid;
}

int sys_umask(u32 mask)
{
    process *pi = get_curr_proc();
    const u32 old_mask = pi->umask;

    // Only the permission bits are kept: 01022 is stored as 022.
    pi->umask = mask & ACCESSPERMS;
    return old_mask;
}

int sys_prctl(int option)
{
    if (option == PR_SET_NAME)
        return 0;

    printk("[TID: %d] Unknown option: %d\n", get_curr_tid(), option);
    return -EINVAL;
}

// Every process is root and stays root. The older calls look at 16 bits of an id.
#define DEFINE_ID_CALLS(id, suffix, id_type)         \
    int sys_get##id##suffix()                        \
    {                                                \
        return ROOT_ID;                              \
    }                                                \
    int sys_gete##id##suffix()                       \
    {                                                \
        return ROOT_ID;                              \
    }                                                \
    int sys_set##id##suffix(u32 id)                  \
    {                                                \
        return id_type(id) == ROOT_ID ? 0 : -EINVAL; \
    }

// The empty suffix gives sys_getuid() and the like, 16 gives sys_getuid16(). The cast decides what
// counts as root: 0x10000 is refused by sys_setuid() but is 0 to sys_setuid16().
DEFINE_ID_CALLS(uid, , u32)
DEFINE_ID_CALLS(gid, , u32)
DEFINE_ID_CALLS(uid, 16, u16)
DEFINE_ID_CALLS(gid, 16, u16)
