// The tree of all tasks, the ids that key it, and its first member: the kernel process.

#include "internal.h"

#include <zomek/common/string.h>
#include <zomek/kernel/irq_guard.h>

#include <initializer_list>

task *__current;
task *kernel_process;
process *kernel_process_pi;

using task_tree = keyed_tree<&task::tree_by_tid_node, &task::tid>;
static task *tree_by_tid_root;

// The ids handed out last. The second is counted from KERNEL_TID_START.
static int current_max_pid = -1;
static int current_max_kernel_tid = -1;

// For each id that a pid could take, how many processes in the tree have it as their group or as
// their session (a process counts once for each). A group may have an id above MAX_PID, which no
// pid can meet. Kept so that a new pid costs the same however many processes there are.
static u16 group_id_users[MAX_PID + 1];

static void count_group_ids(const process *pi, int delta)
{
    for (const int id : {pi->pgid, pi->sid})
        if (id >= 0 && id <= MAX_PID)
            group_id_users[id] += delta;
}

void set_group_ids(process *pi, int pgid, int sid)
{
    ASSERT(!is_preemption_enabled());
    count_group_ids(pi, -1);
    pi->pgid = pgid;
    pi->sid = sid;
    count_group_ids(pi, 1);
}

task *get_task(int tid)
{
    ASSERT(!is_preemption_enabled());

    // The tree orders its keys by their difference, which an arbitrary int could overflow.
    if (tid < 0 || tid > KERNEL_TID_START + KERNEL_MAX_TID)
        return nullptr;
    return task_tree(tree_by_tid_root).find(tid);
}

process *get_process(int pid)
{
    task *ti = get_task(pid);
    return ti && !is_kernel_thread(ti) ? ti->pi : nullptr;
}

tree_of<&task::tree_by_tid_node> all_tasks()
{
    ASSERT(!is_preemption_enabled());
    return task_tree(tree_by_tid_root);
}

int iterate_over_tasks(int (*cb)(task *ti, void *arg), void *arg)
{
    for (task &ti : all_tasks())
        if (int rc = cb(&ti, arg))
            return rc;
    return 0;
}

void add_task(task *ti)
{
    preempt_guard no_preempt;
    const bool tid_was_free = task_tree(tree_by_tid_root).insert(ti);
    ASSERT(tid_was_free);
    if (ti->is_main_thread)
        count_group_ids(ti->pi, 1);

    irq_guard no_irqs;
    task_add_to_state_list(ti);
}

void remove_task(task *ti)
{
    preempt_guard no_preempt;
    assert_task_state(ti, TASK_STATE_ZOMBIE);
    task_tree(tree_by_tid_root).remove(ti);
    if (ti->is_main_thread)
        count_group_ids(ti->pi, -1);
    free_task(ti);
}

// The first free id after *last, wrapping to 1, so that an id stays unused for as long as possible
// after its owner is gone. Id 0 is handed out once, to the kernel process.
static int create_id_common(int *last, int limit, bool (*is_taken)(int id))
{
    int id = *last;

    for (int tries = 0; tries < limit; tries++) {
        id = id < limit ? id + 1 : 1;
        if (!is_taken(id))
            return *last = id;
    }
    return -1;
}

// A group or a session keeps its id after its leader is gone.
static bool is_pid_taken(int pid)
{
    return get_task(pid) || group_id_users[pid];
}

static bool is_kernel_tid_taken(int id)
{
    return get_task(KERNEL_TID_START + id);
}

int create_new_pid()
{
    return create_id_common(&current_max_pid, MAX_PID, is_pid_taken);
}

int create_new_kernel_tid()
{
    const int id = create_id_common(&current_max_kernel_tid, KERNEL_MAX_TID, is_kernel_tid_taken);
    return id < 0 ? -1 : KERNEL_TID_START + id;
}

// The first of all constructors, since anything that takes a lock needs a current task.
[[gnu::constructor(101)]] static void create_kernel_process()
{
    static task ti;
    static process pi;

    pi.ref_count = 1;
    pi.pid = create_new_pid();
    strcpy(pi.str_cwd, "/");
    init_process_lists(&pi);

    ti.tid = create_new_kernel_tid();
    ti.pi = &pi;
    ti.is_main_thread = true;
    ti.running_in_kernel = IN_SYSCALL_FLAG;
    ti.state = TASK_STATE_SLEEPING;
    init_task_lists(&ti);

    kernel_process = &ti;
    kernel_process_pi = &pi;
    add_task(&ti);

    ASSERT(!are_interrupts_enabled());
    __current = &ti;
}

void set_kernel_process_pdir(page_directory *pdir)
{
    kernel_process_pi->pdir = pdir;
}
