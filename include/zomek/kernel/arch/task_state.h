// The processor's half of a task: its first record, the switch, signal frames, and the FPU state
// and thread areas that go with it.

#pragma once

#include <zomek/kernel/arch/regs.h>
#include <zomek/kernel/signal.h>
#include <zomek/kernel/user_ptr.h>

struct process;
struct task;
struct user_desc;

struct arch_task_members {
    u16 fpu_regs_size;
    void *fpu_regs;             // null until the task's first FPU instruction
    void *interrupted_fpu_regs; // what `fpu_regs` was when the running signal handler began
};

struct arch_proc_members {
    u16 gdt_entries[3]; // the thread areas' indexes in the GDT; 0 is a free slot
};

// The boot stack. After the first switch it is scratch space for tasks that free their own.
constexpr size_t KERNEL_INITIAL_STACK_SIZE = 16 * KB;
extern "C" char kernel_initial_stack[KERNEL_INITIAL_STACK_SIZE];

// The page of trampolines that every process sees at USER_VDSO_VADDR.
extern "C" const char vdso_begin[], vdso_end[];

// The global descriptor table and the task-state segments.
void init_segmentation();

// The kernel's own page directory has become live.
void on_first_pdir_update();

// With a parent, the new record is a byte copy of the parent's and gets its own FPU state and
// references; false means no memory, and nothing is then held. Without one, the task starts anew.
[[nodiscard]] bool arch_specific_new_task_setup(task *ti, task *parent);
void arch_specific_free_task(task *ti);

// With a parent, copies its thread areas into entries of the new process's own; false means no
// memory, and nothing is then held.
[[nodiscard]] bool arch_specific_new_proc_setup(process *pi, const process *parent);
void arch_specific_free_proc(process *pi);

// A child's record, copied from its parent's, names the child's copies of the thread areas.
void rename_thread_area_selectors(regs_t *r, const process *from, const process *to);

// A thread starts in `func` with `arg` as its parameter, and returns into kthread_exit().
void kthread_create_init_regs_arch(regs_t *r, void (*func)(void *));
void kthread_create_setup_initial_stack(task *ti, regs_t *r, void *arg);

void setup_usermode_task_regs(regs_t *r, ulong entry, ulong stack);

// Makes `r` the record that the current task resumes from, with interrupts on if `from_irq`.
void save_current_task_state(regs_t *r, bool from_irq);

// The end of a system call.
void set_current_task_in_user_mode();

// Preemption is disabled exactly once; `ti` goes on with it enabled. Any system call of the
// outgoing task is taken off the stack of nested interrupts.
[[noreturn]] void switch_to_task(task *ti);

// Saves the caller and calls do_schedule(): false if that returned, true when resumed later.
extern "C" bool asm_save_regs_and_schedule();

// Abandons the caller's stack and calls `func`, which must not return, on the boot stack.
extern "C" [[noreturn]] void switch_to_initial_kernel_stack(void (*func)());

// Turns the user-mode record `r` of `ti`, whose address space is the current one, into a call of
// `handler`, and counts it in `nested_sig_handlers`. Unless a handler is running already, the
// record is first saved on the user stack, at `ti->sig_frame`, and the FPU state is put aside.
// 0 or -EFAULT.
[[nodiscard]] int setup_sig_handler(task *ti, sig_state state, regs_t *r, ulong handler,
                                    int signum);

// Takes back the saved frame at `r->useresp` and the FPU state. An unreadable frame ends the
// process. Preemption is disabled exactly once.
void restore_regs_from_user_stack(regs_t *r);

// Sends the task into pause(), where it will meet its fatal signal.
void setup_pause_trampoline(regs_t *r);

int sys_set_thread_area(user_ptr<user_desc> u_info);
int sys_set_tid_address(user_ptr<int> tidptr);
