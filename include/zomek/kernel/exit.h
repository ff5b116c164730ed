// The end of a process, and how its parent learns of it.

#pragma once

#include <zomek/kernel/user_ptr.h>

struct k_rusage;
struct task;

// Ends the current user process: with `exit_code` when `term_sig` is 0, else as killed by that
// signal. Preemption must be enabled.
[[noreturn]] void terminate_process(int exit_code, int term_sig);

// A driver's way to take back what the current task holds, should it exit first. Callbacks run in
// the order of registration, with preemption disabled.
using task_exit_cb = void (*)(task *ti);
[[nodiscard]] int register_on_task_exit_cb(task_exit_cb cb); // 0 or -ENOMEM
int unregister_on_task_exit_cb(task_exit_cb cb);             // 0 or -ENOENT

// The status word that wait4 reports.
constexpr int wstatus_ended(int exit_code, int term_sig)
{
    return (exit_code & 0xFF) << 8 | term_sig;
}

constexpr int wstatus_stopped(int sig)
{
    return sig << 8 | 0x7F;
}

constexpr int WSTATUS_CONTINUED = 0xFFFF;

enum wakeup_reason {
    task_exited,
    task_stopped,
    task_continued,
};

// Wakes those who wait for this event of `ti` and sends SIGCHLD to its parent, if it has one.
// Preemption must be disabled.
void wake_up_tasks_waiting_on(task *ti, wakeup_reason reason);

[[noreturn]] int sys_exit(int status);
[[noreturn]] int sys_exit_group(int status);
int sys_waitpid(int pid, user_ptr<int> wstatus, int options);
int sys_wait4(int pid, user_ptr<int> wstatus, int options, user_ptr<k_rusage> rusage);
