// fork, vfork, clone, exit, wait4, groups and sessions.

#include "processes.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>

#define BUSYBOX "/initrd/bin/busybox"

static void do_nothing(int signum)
{
    (void)signum;
}

TEST(fork_gives_each_side_its_own_memory)
{
    static volatile int in_data = 1;
    // volatile makes each check read memory again, not a value the compiler remembers.
    volatile int on_stack = 1;
    volatile int *mapped = mmap(NULL, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANON, -1, 0);
    const struct gate gate = new_gate();
    const pid_t parent = getpid();
    *mapped = 1;

    const pid_t child = SPAWN({
        wait_at_gate(gate);
        CHECK_EQ(in_data + on_stack + *mapped, 3);
        in_data = on_stack = *mapped = 3;
        CHECK_EQ(getppid(), parent);
        CHECK_EQ(syscall(SYS_gettid), getpid());
    });

    // The child is still at the gate, so these writes come before its checks. It must still add up
    // 1 + 1 + 1, and its own 3s must not turn the parent's final 2 + 2 + 2 into 9.
    in_data = on_stack = *mapped = 2;
    open_gate(gate);
    CHECK_EQ(finish(child), EXITED(0));
    CHECK_EQ(in_data + on_stack + *mapped, 6);
}

TEST(a_child_inherits_its_settings_but_no_pending_signal)
{
    const int fd = OK(open("file", O_CREAT | O_RDWR | O_CLOEXEC, 0644));
    OK(write(fd, "abc", 3));
    // Only the permission bits of a mask are kept, so the child reads back 027.
    umask(07027);
    change_mask(SIG_BLOCK, SIGUSR1);
    // Blocked just above, the signal stays pending in the parent while the child is made.
    raise(SIGUSR1);

    CHECK_EQ(finish(SPAWN({
                 CHECK_EQ(umask(0), 027);
                 CHECK_EQ(fcntl(fd, F_GETFD), FD_CLOEXEC);
                 CHECK_EQ(lseek(fd, 0, SEEK_CUR), 3);
                 CHECK(is_blocked(SIGUSR1) && !is_pending(SIGUSR1));
             })),
             EXITED(0));
}

TEST(a_child_inherits_the_fpu_state)
{
    // Differs from 0x037F, the control word that fninit loads, so the two states can be told
    // apart.
    const unsigned short round_up = 0x0B7F;
    __asm__ volatile("fldcw %0" : : "m"(round_up));

    const pid_t child = SPAWN({
        unsigned short control;
        let_others_run();
        __asm__ volatile("fnstcw %0" : "=m"(control));
        CHECK_EQ(control, round_up);
    });

    // Runs while the child sleeps. If the child shared the parent's registers and had no saved
    // copy, it would read the reset value.
    __asm__ volatile("fninit");
    CHECK_EQ(finish(child), EXITED(0));
}

TEST(a_vfork_child_borrows_the_memory_and_holds_up_its_parent)
{
    static volatile long progress, new_break;
    const pid_t child = vfork();
    if (child == 0) {
        // Gives the parent a chance to run too early; it would then find progress still 0.
        let_others_run();
        // Moves the break up by two pages, to a page boundary: 0x5000 becomes 0x7000, and 0x5001
        // becomes 0x8000.
        new_break = syscall(SYS_brk, (syscall(SYS_brk, 0) + 0x2FFF) & ~0xFFF);
        progress = 1;
        // A plain exit would run the parent's exit handlers and flush its buffers, as the memory
        // is shared.
        _exit(7);
    }

    CHECK_EQ(progress, 1);
    CHECK_EQ(syscall(SYS_brk, 0), new_break);
    CHECK_EQ(finish(child), EXITED(7));
}

TEST(a_file_mapping_outlives_the_children_that_shared_it)
{
    const int fd = OK(open("file", O_CREAT | O_RDWR, 0644));
    OK(write(fd, "a", 1));
    volatile char *page = mmap(NULL, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The letter counts the writers: 'b' after this child, then 'c' and 'd' after the two rounds
    // below.
    CHECK_EQ(finish(SPAWN(++*page)), EXITED(0));

    for (int exec = 0; exec < 2; exec++) {
        const pid_t child = vfork();
        if (child == 0) {
            ++*page;
            // Adds a second mapping of the file to the borrowed memory. The fork that follows
            // copies both, and its child drops them again by exiting.
            mmap(NULL, 4096, PROT_READ, MAP_SHARED, fd, 0);
            if (syscall(SYS_fork) == 0)
                _exit(0);
            if (exec)
                execl(BUSYBOX, "true", NULL);
            // The first round leaves here with 0. The second gets here only if execl failed, and
            // the 1 then fails the check.
            _exit(exec);
        }
        CHECK_EQ(finish(child), EXITED(0));
    }
    CHECK_EQ(*page, 'd');
}

static int exit_by_stack(void *stack)
{
    // The difference is unsigned, so an address below the stack wraps to a huge number and one
    // comparison covers both ends.
    return (unsigned long)((char *)__builtin_frame_address(0) - (char *)stack) < 4096 ? 5 : 6;
}

TEST(clone_starts_the_child_on_the_stack_it_is_given)
{
    static char stack[4096] __attribute__((aligned(16)));
    // First a child with its own copy of the memory, then one that borrows it while the parent
    // waits.
    const int forms[] = {SIGCHLD, CLONE_VM | CLONE_VFORK | SIGCHLD};

    for (size_t i = 0; i < COUNT(forms); i++)
        CHECK_EQ(finish(OK(clone(exit_by_stack, stack + 4096, forms[i], stack))), EXITED(5));

    pid_t child;
    CHECK_EQ(posix_spawn(&child, BUSYBOX, NULL, NULL, (char *[]){"false", NULL}, environ), 0);
    CHECK_EQ(finish(child), EXITED(1));
    // A program that cannot be started is reported by the return value, not by a child's exit
    // status.
    CHECK_EQ(posix_spawn(&child, "missing", NULL, NULL, (char *[]){"x", NULL}, environ), ENOENT);
}

ZOMEK_TEST(clone_makes_no_threads)
{
    FAILS(syscall(SYS_clone, CLONE_VM | CLONE_SIGHAND | CLONE_THREAD, 0), ENOSYS);
    // Sharing memory is refused here because CLONE_VFORK is missing; with it, the test above
    // succeeds.
    FAILS(syscall(SYS_clone, CLONE_VM | SIGCHLD, 0), ENOSYS);
    FAILS(wait(NULL), ECHILD);
}

// With `spare` pages of memory left in the machine. 0 or an errno.
static int try_to_start_a_program(long spare, bool borrow)
{
    const int fd = OK(open("file", O_CREAT | O_RDWR, 0644));
    CHECK(mmap(NULL, 4096, PROT_READ, MAP_SHARED, fd, 0) != MAP_FAILED);
    // The inner call pushes the break as far as it will go and returns where it ended up. The
    // outer one hands back the spare pages, 12288 bytes for 3 of them.
    syscall(SYS_brk, syscall(SYS_brk, 0x3FFFF000) - spare * 4096);

    const pid_t child = borrow ? vfork() : fork();
    // execl returns only on failure, so the child's exit status is its errno.
    if (child == 0)
        _exit(execl(BUSYBOX, "true", NULL) ? errno : 0);
    if (child < 0)
        return errno;

    const int status = finish(child);
    // A child killed for want of memory counts as ENOMEM, so the caller sees one result for both
    // ways to fail. -1 stands for any other death.
    return status == KILLED_BY(SIGKILL) ? ENOMEM : WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The out-of-memory killer may take a child whose own child lives on, holding the memory that they
// shared until it has run its course. A fork meanwhile finds none, and waits its turn.
static pid_t fork_once_memory_returns(void)
{
    pid_t child;
    // Any other error ends the loop at once. With 12 ms a try it gives up after a little over a
    // second, and OK then fails the test.
    for (int tries = 0; (child = fork()) < 0 && errno == ENOMEM && tries < 100; tries++)
        let_others_run();
    return OK(child);
}

// Each allocation of fork and execve gets its turn to fail; the harness checks for leaks.
ZOMEK_TEST(starting_a_program_fails_cleanly_for_want_of_memory)
{
    for (int borrow = 0; borrow < 2; borrow++) {
        int status;
        long spare = 0;

        do {
            // Each attempt uses up the memory in a process of its own, which gives it back by
            // exiting.
            const pid_t child = fork_once_memory_returns();
            if (child == 0)
                _exit(try_to_start_a_program(spare, borrow));
            status = finish(child);
            spare++;
        } while (status == EXITED(ENOMEM) || status == KILLED_BY(SIGKILL));

        CHECK_EQ(status, EXITED(0));
        // The loop adds one page even after the attempt that succeeds, so 9 means that 0 to 7
        // pages were too few. A run in which memory never got short does not pass.
        CHECK(spare > 8);
    }
}

TEST(the_exit_status_is_the_low_byte)
{
    const struct {
        int call, code, status;
    } cases[] = {
        {SYS_exit, 3, EXITED(3)},
        {SYS_exit, 256, EXITED(0)},
        {SYS_exit_group, -1, EXITED(255)},
    };

    for (size_t i = 0; i < COUNT(cases); i++) {
        int status;
        // The 99 shows up only if the raw call returns.
        const pid_t child = SPAWN(syscall(cases[i].call, cases[i].code); _exit(99));
        CHECK_EQ(syscall(SYS_waitpid, child, &status, 0), child);
        CHECK_EQ(status, cases[i].status);
    }
}

TEST(wait_sees_only_the_children_it_is_asked_about)
{
    FAILS(waitpid(-1, NULL, WNOHANG), ECHILD);

    const struct gate gate = new_gate();
    // The extra sleep after the gate lets the parent block in its last wait before this child
    // exits.
    const pid_t outsider = SPAWN(wait_at_gate(gate), let_others_run());
    OK(setpgid(outsider, outsider));
    const pid_t member = SPAWN(let_others_run());

    FAILS(waitpid(getppid(), NULL, 0), ECHILD);
    // The child is still in this process's group, so no group bears its number.
    FAILS(waitpid(-member, NULL, 0), ECHILD);
    CHECK_EQ(waitpid(outsider, NULL, WNOHANG), 0);
    CHECK_EQ(waitpid(0, NULL, 0), member);
    // The outsider is alive but in another group, so this must fail at once and not wait for it.
    FAILS(waitpid(0, NULL, 0), ECHILD);

    open_gate(gate);
    CHECK_EQ(waitpid(-outsider, NULL, 0), outsider);
    // This number has no positive counterpart in an int, so it cannot name a group.
    CHECK_EQ(waitpid(-2147483647 - 1, NULL, 0), -1);
}

TEST(a_bad_pointer_still_collects_the_child)
{
    // Copying out the result fails after the child has been collected, which is why the last wait
    // finds no children.
    FAILS(syscall(SYS_wait4, SPAWN(), KERNEL_ADDRESS, 0, NULL), EFAULT);
    FAILS(syscall(SYS_wait4, SPAWN(), NULL, 0, UNMAPPED_ADDRESS), EFAULT);
    FAILS(wait(NULL), ECHILD);
}

static long user_microseconds(const struct rusage *usage)
{
    return usage->ru_utime.tv_sec * 1000000 + usage->ru_utime.tv_usec;
}

TEST(processor_time_is_reported_to_the_process_and_its_parent)
{
    struct rusage usage;
    const pid_t child = SPAWN({
        do {
            for (volatile int i = 0; i < 100000; i++)
                continue;
            OK(getrusage(RUSAGE_SELF, &usage));
        } while (user_microseconds(&usage) < 20000);
    });

    CHECK_EQ(wait4(child, NULL, 0, &usage), child);
    // The child left its loop only after seeing 20 ms itself, so the parent must be told at least
    // that. The ceiling of 5 s rules out wildly wrong figures.
    CHECK(user_microseconds(&usage) >= 20000 && user_microseconds(&usage) < 5000000);
}

TEST(a_status_wins_over_the_sigchld_that_comes_with_it)
{
    catch_signal(SIGCHLD, do_nothing);
    // The exit makes the status available and raises SIGCHLD together. The wait has to return the
    // status; EINTR would fail inside next_status().
    CHECK_EQ(next_status(SPAWN(let_others_run(), _exit(4)), 0), EXITED(4));
}

TEST(a_signal_interrupts_wait)
{
    catch_signal(SIGUSR1, do_nothing);
    // The signal is repeated because one that arrives before the wait begins is lost. The loop
    // ends when the child gets a new parent.
    SPAWN({
        for (const pid_t parent = getppid(); getppid() == parent; kill(parent, SIGUSR1))
            let_others_run();
    });
    FAILS(wait(NULL), EINTR);
}

TEST(ignoring_sigchld_leaves_no_zombies)
{
    signal(SIGCHLD, SIG_IGN);
    const pid_t borrower = vfork();
    if (borrower == 0)
        _exit(0);

    const pid_t child = SPAWN(let_others_run());
    // With SIGCHLD ignored, wait blocks until the last child is gone and then has nothing to
    // report.
    FAILS(wait(NULL), ECHILD);
    let_others_run();
    // Signal 0 only asks whether the process exists, and a zombie would still be found.
    FAILS(kill(child, 0), ESRCH);
    FAILS(kill(borrower, 0), ESRCH);
}

TEST(orphans_go_to_process_1)
{
    const struct gate gate = new_gate();
    CHECK_EQ(finish(SPAWN({
                 SPAWN(); // a zombie by the time it is handed over
                 SPAWN({
                     while (getppid() != 1)
                         sched_yield();
                     open_gate(gate);
                 });
                 let_others_run();
             })),
             EXITED(0));

    wait_at_gate(gate);
    // The grandchildren went to process 1, not up to this process.
    FAILS(wait(NULL), ECHILD);
}

TEST(every_stop_and_continue_is_reported_once)
{
    const pid_t child = SPAWN(pause_forever());
    const int stops[] = {SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU};

    // As a shell does it, without asking about the continues.
    for (size_t i = 0; i < COUNT(stops); i++) {
        // Linux discards the terminal's stops in a group that no shell could continue.
        const int signum = on_linux() ? SIGSTOP : stops[i];
        // Ends the previous round's stop, so that the next signal causes a new one.
        OK(kill(child, SIGCONT));
        OK(kill(child, signum));
        // Without WUNTRACED the stop is neither reported nor used up, so the next call still finds
        // it.
        CHECK_EQ(waitpid(child, NULL, WNOHANG), 0);
        CHECK_EQ(next_status(child, WUNTRACED), STOPPED_BY(signum));
        CHECK_EQ(waitpid(child, NULL, WUNTRACED | WCONTINUED | WNOHANG), 0);
    }

    OK(kill(child, SIGCONT));
    CHECK_EQ(next_status(child, WCONTINUED), CONTINUED);
    CHECK_EQ(waitpid(child, NULL, WUNTRACED | WCONTINUED | WNOHANG), 0);
}

TEST(a_child_of_a_process_that_was_stopped_has_nothing_to_report)
{
    const pid_t child = SPAWN({
        raise(SIGSTOP);
        CHECK_EQ(waitpid(SPAWN(pause_forever()), NULL, WUNTRACED | WCONTINUED | WNOHANG), 0);
    });

    // The child goes on to make its own child only after this stop, and neither the stop nor the
    // continue may be passed on to it.
    CHECK_EQ(next_status(child, WUNTRACED), STOPPED_BY(SIGSTOP));
    OK(kill(child, SIGCONT));
    CHECK_EQ(finish(child), EXITED(0));
}

TEST(waiting_in_vfork_is_not_a_stop_but_does_not_lose_one)
{
    const struct gate arrived = new_gate(), leave = new_gate();
    const pid_t child = SPAWN({
        if (vfork() == 0) {
            open_gate(arrived);
            wait_at_gate(leave);
            _exit(0);
        }
    });

    wait_at_gate(arrived);
    CHECK_EQ(waitpid(child, NULL, WUNTRACED | WNOHANG), 0);
    // The stop arrives while the child is held up in vfork. It must still be reported once the
    // borrower has left.
    OK(kill(child, SIGSTOP));
    open_gate(leave);
    CHECK_EQ(next_status(child, WUNTRACED), STOPPED_BY(SIGSTOP));
}

TEST(groups_stay_inside_their_session)
{
    const struct gate gate = new_gate();
    const pid_t stranger = SPAWN({
        CHECK_EQ(setsid(), getpid());
        open_gate(gate);
        pause_forever();
    });
    const pid_t child = SPAWN(pause_forever());
    // From here on the stranger is known to have its own session.
    wait_at_gate(gate);

    CHECK_EQ(getsid(stranger), stranger);
    CHECK_EQ(getpgid(stranger), stranger);
    CHECK_EQ(getsid(child), getsid(0));
    CHECK_EQ(getpgid(child), syscall(SYS_getpgrp));

    FAILS(setsid(), EPERM); // the harness has made this process a group's leader
    FAILS(setpgid(child, stranger), EPERM);
    // The stranger leads its session and is outside this one, so it cannot be moved.
    FAILS(setpgid(stranger, getpgid(0)), EPERM);
    FAILS(setpgid(0, -1), EINVAL);
    OK(setpgid(child, 0));
    CHECK_EQ(getpgid(child), child);

    // If either call returns -1, so does the combination, and one OK covers both.
    OK(kill(child, SIGKILL) | kill(stranger, SIGKILL));
    CHECK_EQ(finish(child), KILLED_BY(SIGKILL));
    FAILS(getsid(child), ESRCH);
    FAILS(getpgid(child), ESRCH);
    FAILS(setpgid(child, 0), ESRCH);
}

TEST(a_child_that_has_called_execve_keeps_its_group)
{
    const struct gate gate = new_gate();
    const pid_t child = SPAWN({
        dup2(gate.fds[1], STDOUT_FILENO);
        execl(BUSYBOX, "yes", NULL);
    });

    // The gate's write end is the program's output, so the first byte proves that execve is done.
    // The program writes without end and stays alive for the check.
    wait_at_gate(gate);
    FAILS(setpgid(child, child), EACCES);
}

ZOMEK_TEST(kernel_threads_are_out_of_reach)
{
    const pid_t first_kernel_tid = 10000;

    // Every call gives the same error as for a number that no process has.
    for (pid_t tid = first_kernel_tid; tid < first_kernel_tid + 4; tid++) {
        FAILS(getpgid(tid), ESRCH);
        FAILS(setpgid(tid, 0), ESRCH);
        FAILS(kill(tid, SIGKILL), ESRCH);
        FAILS(syscall(SYS_tkill, tid, SIGSTOP), ESRCH);
        FAILS(waitpid(tid, NULL, 0), ECHILD);
    }
}
