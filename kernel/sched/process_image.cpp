// Putting a loaded program into a process, and taking back what a vfork child borrowed.

#include <zomek/common/string.h>
#include <zomek/kernel/elf_loader.h>
#include <zomek/kernel/process_mm.h>
#include <zomek/kernel/sched.h>
#include <zomek/kernel/user_stack.h>

#include <utility>

static int count_strings(const char *const *strings)
{
    int count = 0;
    while (strings[count])
        count++;
    return count;
}

static task *setup_first_process(page_directory *pdir)
{
    const int pid = create_new_pid();
    ASSERT(pid == 1);

    task *ti = allocate_new_process(kernel_process, pid, pdir);
    if (!ti)
        return nullptr;

    process *pi = ti->pi;
    pi->pgid = pi->sid = pid;
    pi->umask = 0022;
    strcpy(pi->str_cwd, "/");

    ti->state = TASK_STATE_RUNNING;
    add_task(ti);
    return ti;
}

// Leaves the process with no address space, and with `elf` null unless the lock is its own.
static void drop_old_image(task *ti)
{
    process *pi = ti->pi;

    if (pi->vforked) {
        vforked_child_transfer_dispose_mi(pi);
        pi->elf = nullptr;
    } else {
        remove_all_file_mappings(pi);
        remove_all_user_zero_mem_mappings(pi);
        free_mappings_info(std::exchange(pi->mi, nullptr));
        pdir_destroy(pi->pdir);
    }

    const bool started_anew = arch_specific_new_task_setup(ti, nullptr);
    ASSERT(started_anew);
    arch_specific_free_proc(pi);
}

int setup_process(elf_program_info *pinfo, task *ti, const char *const *argv,
                  const char *const *envp, task **ti_out, regs_t *regs)
{
    ASSERT(!is_preemption_enabled());

    *ti_out = nullptr;
    setup_usermode_task_regs(regs, pinfo->entry, pinfo->stack);

    page_directory *old_pdir = get_curr_pdir();
    set_curr_pdir(pinfo->pdir);

    auto give_up = [&](int error) {
        set_curr_pdir(old_pdir);
        pdir_destroy(std::exchange(pinfo->pdir, nullptr));
        return error;
    };

    if (int rc = push_args_on_user_stack(regs, argv, count_strings(argv), envp, count_strings(envp),
                                         *pinfo))
        return give_up(rc);

    if (ti) {
        process *pi = ti->pi;
        ASSERT(old_pdir == pi->pdir);
        drop_old_image(ti);
        pi->pdir = pinfo->pdir;
    } else if (!(ti = setup_first_process(pinfo->pdir))) {
        return give_up(-ENOMEM);
    }

    std::swap(ti->pi->elf, pinfo->lf);
    *ti_out = ti;
    return 0;
}

void finalize_usermode_task_setup(task *ti, const regs_t *regs)
{
    ASSERT(!is_preemption_enabled());
    assert_task_state(ti, TASK_STATE_RUNNING);
    task_change_state(ti, TASK_STATE_RUNNABLE);

    ti->running_in_kernel = 0;
    task_info_reset_kernel_stack(ti);
    *--ti->state_regs = *regs;
}

// It cannot have gone: no signal reaches it until the child lets it go on.
static task *vfork_parent_of(const process *pi)
{
    ASSERT(pi->vforked);

    task *parent = get_task(pi->parent_pid);
    ASSERT(parent != NULL);
    return parent;
}

void vforked_child_transfer_dispose_mi(process *pi)
{
    process *parent = vfork_parent_of(pi)->pi;
    ASSERT(parent->mi == (pi->inherited_mmap_heap ? pi->mi : nullptr));

    // What the child mapped through its own handles cannot outlive them. Its anonymous memory
    // stays, as its other changes to the address space do.
    remove_all_file_mappings(pi);
    if (pi->mi)
        for (user_mapping &um : list_of<&user_mapping::node>(pi->mi->mappings))
            if (um.pi == pi)
                um.pi = parent;

    parent->brk = pi->brk;
    parent->mi = std::exchange(pi->mi, nullptr);
    pi->inherited_mmap_heap = false;
}

void unblock_parent_of_vforked_child(process *pi)
{
    task *parent = vfork_parent_of(pi);

    ASSERT(parent->stopped);
    ASSERT(parent->vfork_stopped);
    parent->stopped = parent->vfork_stopped = false;
}
