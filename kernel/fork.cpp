// fork gives the child a copy-on-write copy of the address space. vfork lends it the parent's own,
// and keeps the parent stopped until execve or exit gives it back.

#include <zomek/kernel/fork.h>

#include <zomek/kernel/arch/task_state.h>
#include <zomek/kernel/fs/vfs.h>
#include <zomek/kernel/process_mm.h>
#include <zomek/kernel/sched.h>
#include <zomek/kernel/signal.h>

constexpr ulong CLONE_VM = 0x100;
constexpr ulong CLONE_VFORK = 0x4000;

using handle_table = fs_handle *[MAX_HANDLES];

// Makes its copies in `copies`, and gives them to the child only if it could make them all.
static int fork_dup_all_handles(process *child, handle_table &copies)
{
    for (int fd = 0; fd < MAX_HANDLES; fd++) {
        fs_handle *h = child->handles[fd];
        if (!h)
            continue;
        if (vfs_dup(h, &copies[fd]))
            return -ENOMEM;

        copies[fd]->pi = child;
        copies[fd]->fd_flags = h->fd_flags;
    }

    for (int fd = 0; fd < MAX_HANDLES; fd++)
        child->handles[fd] = copies[fd];
    return 0;
}

// The child comes back from the same system call as its parent, with the result 0.
static void start_child(task *child, const regs_t *parent_regs, ulong child_stack)
{
    task_info_reset_kernel_stack(child);
    regs_t *r = --child->state_regs;

    *r = *parent_regs;
    rename_thread_area_selectors(r, get_curr_proc(), child->pi);
    r->eax = 0;
    if (child_stack)
        r->useresp = child_stack;

    child->running_in_kernel = 0;
    child->state = TASK_STATE_RUNNABLE;
    add_task(child);
}

static int create_child(const regs_t *r, page_directory *pdir, int pid, ulong child_stack,
                        handle_table &copies)
{
    task *parent = get_curr_task();
    task *child = allocate_new_process(parent, pid, pdir);
    if (!child)
        return -ENOMEM;

    if (int rc = fork_dup_all_handles(child->pi, copies)) {
        discard_new_process(child);
        return rc;
    }

    // A vfork child only borrows the mappings: they stay on its parent's handles.
    if (!child->pi->vforked)
        rebind_file_mappings(child->pi, parent->pi);

    start_child(child, r, child_stack);
    return 0;
}

// One step to every other task, which therefore never sees a half-built child.
static int fork_without_preemption(const regs_t *r, bool vfork, ulong child_stack,
                                   handle_table &copies)
{
    preempt_guard no_preempt;
    task *parent = get_curr_task();
    assert_task_state(parent, TASK_STATE_RUNNING);

    // A kill may have reached the parent since its call began. A child made now would not have
    // been there to be killed with it, and would live on: a group's kill has to end a fork bomb.
    if (fatal_signal_pending(parent))
        return -EINTR;

    const int pid = create_new_pid();
    if (pid < 0)
        return -EAGAIN;

    page_directory *pdir = parent->pi->pdir;
    if (!vfork) {
        pdir = pdir_clone(pdir);
        set_curr_pdir(parent->pi->pdir); // the parent's pages have become read-only
        if (!pdir)
            return -ENOMEM;
    }

    if (int rc = create_child(r, pdir, pid, child_stack, copies)) {
        if (!vfork)
            pdir_destroy(pdir);
        return rc;
    }

    // By the time this wait ends the child may have been freed.
    if (vfork) {
        parent->stopped = parent->vfork_stopped = true;
        wait_while_stopped();
        ASSERT(!parent->vfork_stopped);
    }
    return pid;
}

static int do_fork(const regs_t *r, bool vfork, ulong child_stack)
{
    handle_table copies = {};
    const int result = fork_without_preemption(r, vfork, child_stack, copies);

    // Closing may sleep, so it had to wait until now.
    if (result < 0) {
        for (fs_handle *h : copies)
            if (h)
                vfs_close(h);
    }
    return result;
}

int sys_fork(regs_t *r)
{
    return do_fork(r, false, 0);
}

int sys_vfork(regs_t *r)
{
    return do_fork(r, true, 0);
}

int sys_clone(regs_t *r, ulong flags, ulong child_stack)
{
    if (flags != SIGCHLD && flags != (CLONE_VM | CLONE_VFORK | SIGCHLD))
        return -ENOSYS;

    return do_fork(r, flags & CLONE_VFORK, child_stack);
}
