// Tasks and processes. A task is a thread of execution; a process is an address space and what it
// has open. A user process has exactly one task, and every kernel thread belongs to process 0.
//
// Fields are guarded by disabling preemption unless they say otherwise. A new process starts as a
// byte copy of both of its parent's records, so a field that must not be inherited has to be reset
// in allocate_new_process().

#pragma once

#include <zomek/kernel/arch/task_state.h>
#include <zomek/kernel/bintree.h>
#include <zomek/kernel/fs/vfs_path.h>
#include <zomek/kernel/paging.h>
#include <zomek/kernel/signal.h>
#include <zomek/kernel/sync.h>

struct elf_program_info;
struct fs_handle;
struct kernel_alloc;
struct mappings_info;
struct process;
struct subsys_flock;
struct tty;
struct worker_thread;

constexpr int MAX_PID = 8191;
constexpr int INIT_PID = 1;
constexpr int KERNEL_TID_START = 10000;
constexpr int KERNEL_MAX_TID = 1024; // counted from KERNEL_TID_START

constexpr int MAX_HANDLES = 16;
constexpr size_t PROCESS_CMDLINE_BUF_SIZE = 256;

// One buffer: I/O is bounced through its beginning, and arguments are copied to its end.
constexpr size_t IO_COPYBUF_SIZE = 12 * KB;
constexpr size_t ARGS_COPYBUF_SIZE = 4 * KB;

// In task::nested_sig_handlers.
constexpr int SIG_TASK_DYING = -1;

enum task_state : u32 {
    TASK_STATE_INVALID,
    TASK_STATE_RUNNABLE,
    TASK_STATE_RUNNING,
    TASK_STATE_SLEEPING,
    TASK_STATE_ZOMBIE,
};

extern const char *const task_state_str[TASK_STATE_ZOMBIE + 1];

// In running_in_kernel: inside a system call, or a kernel thread. The bits below count faults.
constexpr u32 IN_SYSCALL_FLAG = 1u << 31;

struct sched_ticks {
    u32 timeslice; // since the task was last chosen
    u64 total;
    u64 total_kernel;
    u64 weighted_ticks; // each tick counted once for every other task that wanted it
};

// Processor time as programs are told it, in timer ticks.
struct cpu_time {
    u64 user;
    u64 kernel;
};

struct task {
    int tid; // a user task's is its pid
    process *pi;
    u32 running_in_kernel;

    bool is_main_thread; // shares one heap block with its process
    bool stopped;        // by a signal or by vfork; see task_is_parked()
    bool was_stopped;    // wait4 has reported the stop

    task_state state;          // changed with interrupts disabled, by task_change_state()
    regs_t *state_regs;        // where the task resumes from; on its kernel stack
    regs_t *fault_resume_regs; // where the innermost fault-resumable call resumes from
    u32 faults_resume_mask;    // the vectors that abort that call

    struct worker_thread *worker_thread; // null for all but worker threads

    bintree_node tree_by_tid_node;
    list_node runnable_node;     // guarded by disabling interrupts
    list_node wakeup_timer_node; // likewise
    list_node siblings_node;     // in the parent's `children`
    list tasks_waiting_list;     // the wait objects of those who wait for this task

    int exit_wstatus;
    sched_ticks ticks;      // the timer interrupt adds to the current task's
    cpu_time children_time; // of the children that wait4 has collected, with what they collected

    void *kernel_stack; // its lowest address
    char *args_copybuf; // the end of io_copybuf's block
    char *io_copybuf;   // null for most kernel threads

    wait_obj wobj;
    u32 ticks_before_wake_up; // 0 when the timer is not armed; guarded by disabling interrupts
    int locks_held;           // or waited for; see defer_stops()

    list on_exit; // callbacks
    kernel_alloc *kallocs_tree_root;

    bool vfork_stopped; // stopped until a vfork child gives back the address space
    bool traced;
    bool timer_ready; // the timer has run out, and the task has not run since
    bool in_sigsuspend;
    int nested_sig_handlers; // SIG_TASK_DYING once the task is dying
    ulong sig_frame;         // the user address of the running handler's saved registers

    const char *kthread_name;

    k_sigset sa_pending;
    k_sigset sa_fault_pending; // those among the pending that were forced
    k_sigset sa_mask;
    k_sigset sa_old_mask; // to come back after rt_sigsuspend

    arch_task_members arch;
};

struct process {
    int ref_count;
    int pid;
    int pgid;
    int sid;
    int parent_pid;

    page_directory *pdir;
    ulong brk;
    ulong initial_brk;
    mappings_info *mi; // null until the first mmap

    list children; // their main tasks, by siblings_node
    tty *proc_tty; // the controlling terminal, or null

    bool did_call_execve;
    bool automatic_reaping;   // freed at its exit, without being waited for
    bool vforked;             // borrows the parent's `pdir`, `mi` and `elf`
    bool inherited_mmap_heap; // and there was an `mi` to borrow
    bool did_set_tty_medium_raw;

    user_ptr<int> tid_address;

    kmutex fslock; // recursive; guards `cwd`, `str_cwd` and `handles`
    u32 umask;
    vfs_path cwd;

    char *debug_cmdline; // PROCESS_CMDLINE_BUF_SIZE bytes; null for the kernel process
    subsys_flock *elf;   // keeps writers off the running program's file
    fs_handle *handles[MAX_HANDLES];

    arch_proc_members arch;

    char str_cwd[MAX_PATH];               // always ends in '/'
    sighandler_t sa_handlers[MAX_SIGNAL]; // signal n is entry n - 1
    k_sigset sa_one_shot;                 // handlers that give way to SIG_DFL as they are entered
};

static_assert(std::is_trivially_copyable_v<task> && std::is_trivially_copyable_v<process>);

extern task *__current;
extern task *kernel_process; // stands for the boot context; never runs again after start-up
extern process *kernel_process_pi;

inline task *get_curr_task()
{
    return __current;
}

inline process *get_curr_proc()
{
    return __current->pi;
}

// These three work before there is a current task, too.
inline int get_curr_tid()
{
    return __current ? __current->tid : 0;
}

inline int get_curr_pid()
{
    return __current ? __current->pi->pid : 0;
}

inline bool in_currently_dying_task()
{
    return __current && __current->state == TASK_STATE_ZOMBIE;
}

inline bool is_kernel_thread(const task *ti)
{
    return ti->pi == kernel_process_pi;
}

inline bool is_worker_thread(const task *ti)
{
    return ti->worker_thread;
}

// Whether a stop has taken effect, so that the scheduler passes the task over.
inline bool task_is_parked(const task *ti)
{
    return ti->stopped && !ti->locks_held;
}

inline void process_set_tty(process *pi, tty *t)
{
    pi->proc_tty = t;
}

[[noreturn, gnu::cold]] void panic_wrong_task_state(const task *ti, task_state expected);

inline void assert_task_state(const task *ti, task_state expected)
{
    if (ti->state != expected)
        panic_wrong_task_state(ti, expected);
}

// The task tree. Preemption must be disabled, and must stay so for as long as a result is used.

task *get_task(int tid);
process *get_process(int pid); // never the kernel process

// In ascending order of tid: `for (task &ti : all_tasks())`. The body adds and removes none.
tree_of<&task::tree_by_tid_node> all_tasks();

// Stops at the first call that returns non-zero, and returns that.
int iterate_over_tasks(int (*cb)(task *ti, void *arg), void *arg);

// An id that is no task's, group's or session's, or -1.
int create_new_pid();

// Moves a process in the tree to another group and session.
void set_group_ids(process *pi, int pgid, int sid);
int create_new_kernel_tid();

// Lets the scheduler see a new task.
void add_task(task *ti);

// Forgets a zombie, and frees it.
void remove_task(task *ti);

// Making and freeing the records. Preemption must be disabled.

// A copy of the parent, in no state yet and not in the tree, or null. With the parent's own
// directory it is a vfork child. Its descriptor slots still point at the parent's handles.
[[nodiscard]] task *allocate_new_process(task *parent, int pid, page_directory *new_pdir);

// Undoes allocate_new_process(), for a child that was never added. The directory stays the
// caller's, and so do any handles put in the child's slots.
void discard_new_process(task *ti);

[[nodiscard]] task *allocate_new_thread(process *pi, int tid, bool alloc_bufs);

// A zombie loses its stack, buffers, temporary allocations and `mi` at once, and its record when it
// is removed.
void free_mem_for_zombie_task(task *ti);
void free_task(task *ti);
void free_process_int(process *pi);

void set_kernel_process_pdir(page_directory *pdir);

inline ulong task_kernel_stack_top(const task *ti)
{
    return reinterpret_cast<ulong>(ti->kernel_stack) + KERNEL_STACK_SIZE - sizeof(ulong);
}

// Points state_regs at the top of the task's empty kernel stack.
inline void task_info_reset_kernel_stack(task *ti)
{
    ti->state_regs = reinterpret_cast<regs_t *>(task_kernel_stack_top(ti));
}

// Heap memory that is freed with the current task, should that die before it frees it itself.
[[nodiscard]] void *task_temp_kernel_alloc(size_t size);
void task_temp_kernel_free(void *ptr);

// Installing a program. Preemption must be disabled.

// Puts a loaded image in place of the current task `ti`'s, or with `ti` null makes process 1 of it,
// and fills *regs for its entry point. 0, with the new directory loaded, or a negated errno, with
// that directory destroyed and the old image intact.
//
// Releasing an execution lock may sleep, so that is left to the caller: either way pinfo->lf comes
// back as the lock that is no longer needed, or null.
[[nodiscard]] int setup_process(elf_program_info *pinfo, task *ti, const char *const *argv,
                                const char *const *envp, task **ti_out, regs_t *regs);

// Makes a running task runnable again, as one that resumes in user mode with *regs.
void finalize_usermode_task_setup(task *ti, const regs_t *regs);

// A vfork child gives back what it borrowed, `mi` and the break, and later lets the parent go on.
void vforked_child_transfer_dispose_mi(process *pi);
void unblock_parent_of_vforked_child(process *pi);
