// The making and the freeing of task and process records.

#include "internal.h"

#include <zomek/common/ref_count.h>
#include <zomek/common/scope_exit.h>
#include <zomek/common/string.h>
#include <zomek/kernel/arch/cpu.h>
#include <zomek/kernel/cwd.h>
#include <zomek/kernel/fs/flock.h>
#include <zomek/kernel/interrupts.h>
#include <zomek/kernel/irq_guard.h>
#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/process_mm.h>

// A process and its main task share one allocation.
struct process_block {
    task ti;
    process pi;
};

// Both buffers come from one allocation, so only io_copybuf is ever freed; args_copybuf points
// into it.
constexpr size_t COPYBUFS_SIZE = IO_COPYBUF_SIZE + ARGS_COPYBUF_SIZE;

void init_task_lists(task *ti)
{
    bintree_node_init(&ti->tree_by_tid_node);
    list_node_init(&ti->runnable_node);
    list_node_init(&ti->wakeup_timer_node);
    // free_task() unlinks this node even for a thread, which allocate_new_thread() never links to
    // anything, so it must start out initialised.
    list_node_init(&ti->siblings_node);
    list_init(&ti->tasks_waiting_list);
    list_init(&ti->on_exit);
    ti->wobj = {};
}

void init_process_lists(process *pi)
{
    list_init(&pi->children);
    kmutex_init(&pi->fslock, KMUTEX_FL_RECURSIVE);
}

// After a failure, free_common_task_allocs() frees whatever was had.
static bool do_common_task_allocs(task *ti, bool alloc_bufs)
{
    ti->kernel_stack = alloc_kernel_isolated_stack();
    if (!ti->kernel_stack)
        return false;

    if (alloc_bufs) {
        ti->io_copybuf = kalloc_array<char>(COPYBUFS_SIZE);
        if (!ti->io_copybuf)
            return false;
        ti->args_copybuf = ti->io_copybuf + IO_COPYBUF_SIZE;
    }
    return true;
}

static void free_common_task_allocs(task *ti)
{
    process *pi = ti->pi;

    // A vfork child that borrowed its parent's mappings must not free them; it only forgets the
    // pointer.
    if (!pi->inherited_mmap_heap)
        free_mappings_info(pi->mi);
    pi->mi = nullptr;

    if (ti->kernel_stack)
        free_kernel_isolated_stack(ti->kernel_stack);
    kfree_array(ti->io_copybuf, COPYBUFS_SIZE);

    // free_task() asserts that these are null.
    ti->kernel_stack = nullptr;
    ti->io_copybuf = ti->args_copybuf = nullptr;
}

// Turns a byte copy of the parent's task into one that owns nothing and has no history.
static void reset_copied_task(task *ti, process *pi)
{
    ti->tid = pi->pid;
    ti->pi = pi;
    ti->is_main_thread = true;
    ti->state = TASK_STATE_INVALID;
    ti->stopped = ti->was_stopped = ti->vfork_stopped = false;
    ti->exit_wstatus = 0;
    ti->ticks = {};
    ti->children_time = {};
    ti->timer_ready = false;
    ti->ticks_before_wake_up = 0;
    ti->locks_held = 0;
    // The copied pointers still name the parent's stack and buffers. They must be cleared before a
    // failure can reach free_common_task_allocs(), which would free them under the parent.
    ti->kernel_stack = nullptr;
    ti->io_copybuf = ti->args_copybuf = nullptr;
    ti->kallocs_tree_root = nullptr;
    drop_all_pending_signals(ti);
    init_task_lists(ti);
}

static void reset_copied_process(process *pi, const process *parent, int pid, page_directory *pdir)
{
    pi->ref_count = 1;
    pi->pid = pid;
    pi->parent_pid = parent->pid;
    pi->pdir = pdir;
    pi->did_call_execve = pi->automatic_reaping = false;
    // Sharing the parent's page directory is what marks a vfork child. Such a child borrows the
    // parent's mi if there is one; any other child has none until allocate_new_process()
    // duplicates it.
    pi->vforked = pdir == parent->pdir;
    pi->inherited_mmap_heap = pi->vforked && parent->mi;
    pi->mi = pi->vforked ? parent->mi : nullptr;
    pi->cwd = {};
    init_process_lists(pi);
}

// Builds the child as a byte copy of the parent, then replaces what must not be shared. On failure
// it releases what it obtained and returns null. On success the child is linked to its parent but
// is not yet in the task tree, so the caller either gives it a state and calls add_task(), or
// calls discard_new_process().
task *allocate_new_process(task *parent, int pid, page_directory *new_pdir)
{
    ASSERT(!is_preemption_enabled());
    process *parent_pi = parent->pi;

    auto *block = kalloc_obj<process_block>();
    if (!block)
        return nullptr;

    task *ti = &block->ti;
    process *pi = &block->pi;
    *ti = *parent;
    *pi = *parent_pi;
    reset_copied_process(pi, parent_pi, pid, new_pdir);
    reset_copied_task(ti, pi);

    // Assigned before undo exists, since the copied pointer is the parent's own buffer and undo
    // would free it.
    pi->debug_cmdline = kzalloc_array<char>(PROCESS_CMDLINE_BUF_SIZE);
    scope_exit undo{[&] {
        free_common_task_allocs(ti);
        kfree_array(pi->debug_cmdline, PROCESS_CMDLINE_BUF_SIZE);
        kfree_obj(block);
    }};

    if (!pi->debug_cmdline)
        return nullptr;
    if (parent_pi->debug_cmdline)
        memcpy(pi->debug_cmdline, parent_pi->debug_cmdline, PROCESS_CMDLINE_BUF_SIZE);

    if (parent_pi->mi && !pi->vforked) {
        pi->mi = duplicate_mappings_info(pi, parent_pi->mi);
        if (!pi->mi)
            return nullptr;
    }

    if (!do_common_task_allocs(ti, true) || !arch_specific_new_task_setup(ti, parent))
        return nullptr;
    // undo does not cover the architecture's part of the task, so a failure here has to release
    // that by hand.
    if (!arch_specific_new_proc_setup(pi, parent_pi)) {
        arch_specific_free_task(ti);
        return nullptr;
    }
    undo.cancel();

    // References come last, when nothing can fail any more.
    if (pi->elf && !pi->vforked)
        retain_subsys_flock(pi->elf);
    if (parent_pi->cwd.fs)
        process_set_cwd2_nolock_raw(pi, &parent_pi->cwd);

    list_add_tail(&parent_pi->children, &ti->siblings_node);
    return ti;
}

void discard_new_process(task *ti)
{
    process *pi = ti->pi;

    // The parent holds the lock too, so this is not the release that may sleep.
    if (pi->elf && !pi->vforked)
        release_subsys_flock(pi->elf);

    // Set directly, because a task that was never added is on no state list; free_task() accepts
    // only a zombie.
    ti->state = TASK_STATE_ZOMBIE;
    free_common_task_allocs(ti);
    free_task(ti);
}

task *allocate_new_thread(process *pi, int tid, bool alloc_bufs)
{
    ASSERT(pi);

    auto *ti = kzalloc_obj<task>();
    if (!ti)
        return nullptr;

    ti->tid = tid;
    ti->pi = pi;
    init_task_lists(ti);

    if (!do_common_task_allocs(ti, alloc_bufs) ||
        !arch_specific_new_task_setup(ti, kernel_process)) {
        free_common_task_allocs(ti);
        kfree_obj(ti);
        return nullptr;
    }
    return ti;
}

void free_process_int(process *pi)
{
    ASSERT(get_ref_count(pi) > 0);

    // The directory is let go even if other references keep the record alive.
    if (pi->cwd.fs)
        process_release_cwd(pi);

    if (release_obj(pi) == 0) {
        arch_specific_free_proc(pi);
        kfree_array(pi->debug_cmdline, PROCESS_CMDLINE_BUF_SIZE);
        // This frees the main task's record too, so free_task() must not touch ti afterwards.
        kfree_obj(container_of<&process_block::pi>(pi));
    }
}

void free_task(task *ti)
{
    assert_task_state(ti, TASK_STATE_ZOMBIE);
    arch_specific_free_task(ti);

    ASSERT(!ti->kernel_stack);
    ASSERT(!ti->io_copybuf);
    ASSERT(!ti->args_copybuf);

    list_remove(&ti->siblings_node);
    if (ti->is_main_thread)
        free_process_int(ti->pi);
    else
        kfree_obj(ti);
}

// The timer tick and the next switch still look at the current task, so one that is about to be
// freed hands that part to the kernel process.
static void cease_to_be_current()
{
    // The difference is unsigned, so a stack pointer below the initial stack wraps to a huge value
    // and one comparison rejects both sides.
    const ulong depth = get_stack_ptr() - reinterpret_cast<ulong>(kernel_initial_stack);
    if (depth >= KERNEL_INITIAL_STACK_SIZE)
        panic("free_mem_for_zombie_task() called w/o switch to initial stack");

    irq_guard no_irqs;
    nested_interrupts_drop_top_syscall();
    __current = kernel_process;
}

void free_mem_for_zombie_task(task *ti)
{
    assert_task_state(ti, TASK_STATE_ZOMBIE);

    // This comes before the frees because it checks that the code no longer runs on the kernel
    // stack they release.
    if (ti == get_curr_task())
        cease_to_be_current();

    task_free_all_kernel_allocs(ti);
    free_common_task_allocs(ti);

    // Other zombies stay in the tree after their memory is gone, so that their record can still be
    // found. remove_task() frees ti, so nothing may use it after this.
    if (ti->pi->automatic_reaping || is_kernel_thread(ti))
        remove_task(ti);
}
