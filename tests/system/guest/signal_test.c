// Sending, masking and handling signals.

#include "processes.h"

#include <fcntl.h>
#include <setjmp.h>
#include <string.h>
#include <sys/mman.h>

#define LAST_SIGNAL 64

// The signals that have been handled, in order, as a string.
static char handled[16];
#define HANDLED(...) ((const char[]){__VA_ARGS__, 0})

static void record(int signum)
{
    handled[strlen(handled)] = signum;
}

// raise() would block signals around the call.
static void send_self(int signum)
{
    OK(kill(getpid(), signum));
}

static void spin_forever(void)
{
    for (;;)
        __asm__ volatile("");
}

static void suspend_with_none_blocked(void)
{
    FAILS(sigsuspend(&(sigset_t){0}), EINTR);
}

TEST(each_signal_has_its_default_action)
{
    for (int signum = 1; signum <= LAST_SIGNAL; signum++) {
        if (signum >= SIGSTOP && signum <= SIGTTOU)
            continue;

        const bool harmless =
            signum == SIGCHLD || signum == SIGCONT || signum == SIGURG || signum == SIGWINCH;
        CHECK_EQ(finish(SPAWN(send_self(signum))), harmless ? EXITED(0) : KILLED_BY(signum));
    }
}

TEST(every_way_of_sending_reaches_the_handler)
{
    catch_signal(SIGUSR1, record);
    catch_signal(LAST_SIGNAL, record);

    OK(kill(0, SIGUSR1));
    OK(kill(-getpid(), LAST_SIGNAL));
    OK(syscall(SYS_tkill, getpid(), SIGUSR1));
    OK(syscall(SYS_tgkill, getpid(), getpid(), LAST_SIGNAL));
    OK(kill(getpid(), 0));
    CHECK_STR(handled, HANDLED(SIGUSR1, LAST_SIGNAL, SIGUSR1, LAST_SIGNAL));
}

TEST(bad_requests_are_refused)
{
    const pid_t gone = SPAWN();
    const long action[5] = {(long)SIG_IGN};
    finish(gone);

    FAILS(kill(gone, 0), ESRCH);
    FAILS(kill(-gone, SIGTERM), ESRCH);
    FAILS(kill(-2147483647 - 1, SIGTERM), ESRCH);
    FAILS(kill(getpid(), LAST_SIGNAL + 1), EINVAL);
    FAILS(kill(getpid(), -1), EINVAL);
    FAILS(syscall(SYS_tkill, 0, SIGTERM), EINVAL);
    FAILS(syscall(SYS_tgkill, gone, gone, SIGTERM), ESRCH);

    const int unchangeable[] = {0, SIGKILL, SIGSTOP, LAST_SIGNAL + 1};
    for (size_t i = 0; i < COUNT(unchangeable); i++)
        FAILS(syscall(SYS_rt_sigaction, unchangeable[i], action, NULL, 8), EINVAL);

    // What they do can be asked, though.
    long now[5] = {-1};
    OK(syscall(SYS_rt_sigaction, SIGKILL, NULL, now, 8));
    OK(syscall(SYS_rt_sigaction, SIGSTOP, NULL, now, 8));
    CHECK_EQ(now[0], (long)SIG_DFL);

    FAILS(syscall(SYS_rt_sigaction, SIGUSR1, action, NULL, 4), EINVAL);
    FAILS(syscall(SYS_rt_sigsuspend, action, 4), EINVAL);
    FAILS(syscall(SYS_rt_sigprocmask, 3, action, NULL, 8), EINVAL);
}

ZOMEK_TEST(what_is_not_supported_says_so)
{
    const int flags[] = {SA_SIGINFO, SA_ONSTACK, SA_NOCLDSTOP, SA_NOCLDWAIT};
    for (size_t i = 0; i < COUNT(flags); i++)
        FAILS(sigaction(SIGCHLD, &(struct sigaction){.sa_flags = flags[i]}, NULL), EINVAL);

    FAILS(syscall(SYS_tgkill, getppid(), getpid(), 0), EINVAL);
    FAILS(syscall(SYS_rt_sigreturn), ENOSYS);
}

ZOMEK_TEST(sets_of_other_sizes_are_cut_or_padded_with_zeros)
{
    unsigned words[7] = {1, 1, 1, 1, 1, 1, 1};
    change_mask(SIG_BLOCK, SIGINT);

    OK(syscall(SYS_rt_sigprocmask, SIG_BLOCK, NULL, words, 4));
    CHECK(words[0] == 1 << (SIGINT - 1) && words[1] == 1);
    OK(syscall(SYS_rt_sigpending, words, 12));
    CHECK(!words[0] && !words[1] && !words[2] && words[3] == 1);

    catch_signal(SIGINT, record);
    OK(syscall(SYS_rt_sigaction, SIGINT, NULL, words, 12));
    CHECK(words[0] == (unsigned)record && words[4] == ~0u && words[5] == 0 && words[6] == 1);
    FAILS(syscall(SYS_rt_sigpending, words, ~0u), EFAULT);
}

TEST(a_group_is_signalled_and_nobody_else)
{
    const pid_t leader = SPAWN(pause_forever()), member = SPAWN(spin_forever());
    const pid_t outsider = SPAWN(pause_forever());
    OK(setpgid(leader, leader));
    OK(setpgid(member, leader));

    OK(kill(-leader, SIGTERM));
    CHECK_EQ(finish(leader), KILLED_BY(SIGTERM));
    CHECK_EQ(finish(member), KILLED_BY(SIGTERM));
    CHECK_EQ(waitpid(outsider, NULL, WNOHANG), 0);
}

TEST(process_1_gets_only_the_signals_it_catches)
{
    OK(kill(1, SIGKILL));
    OK(kill(1, SIGSTOP));
    let_others_run();
}

TEST(a_blocked_signal_waits_and_counts_once)
{
    catch_signal(SIGINT, record);
    catch_signal(SIGTERM, record);
    change_mask(SIG_BLOCK, SIGINT);

    send_self(SIGINT);
    send_self(SIGINT);
    send_self(SIGTERM);
    CHECK(is_pending(SIGINT));
    change_mask(SIG_UNBLOCK, SIGINT);
    CHECK_STR(handled, HANDLED(SIGTERM, SIGINT));
}

TEST(signals_that_arrive_together_are_handled_lowest_first)
{
    sigset_t all, old;
    sigfillset(&all);
    OK(sigprocmask(SIG_SETMASK, &all, &old));
    CHECK(!is_blocked(SIGKILL) && !is_blocked(SIGSTOP));

    const int signals[] = {SIGTERM, 40, SIGHUP};
    for (size_t i = 0; i < COUNT(signals); i++) {
        catch_signal(signals[i], record);
        send_self(signals[i]);
    }

    CHECK_EQ(sigprocmask(SIG_SETMASK, &old, NULL), 0);
    CHECK_STR(handled, HANDLED(SIGHUP, SIGTERM, 40));
}

TEST(the_mask_changes_wholly_or_not_at_all)
{
    unsigned long long set = 1 << (SIGINT - 1);
    change_mask(SIG_BLOCK, SIGTERM);
    OK(syscall(SYS_rt_sigprocmask, SIG_SETMASK, &set, &set, 8));
    CHECK_EQ(set, 1 << (SIGTERM - 1));
    CHECK(is_blocked(SIGINT) && !is_blocked(SIGTERM));

    char *pages = mmap(NULL, 8192, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANON, -1, 0);
    OK(munmap(pages + 4096, 4096));
    memset(pages, 0xFF, 4096);
    FAILS(syscall(SYS_rt_sigprocmask, SIG_BLOCK, pages + 4092, NULL, 8), EFAULT);
    CHECK(!is_blocked(SIGTERM));
}

TEST(a_queued_signal_follows_the_disposition_it_finds)
{
    const struct {
        int signum;
        void (*disposition)(int);
        int status;
    } cases[] = {
        {SIGTERM, SIG_IGN, EXITED(0)}, {SIGTERM, SIG_DFL, KILLED_BY(SIGTERM)},
        {SIGCHLD, SIG_DFL, EXITED(0)}, {SIGWINCH, SIG_DFL, EXITED(0)},
        {SIGCONT, SIG_DFL, EXITED(0)}, {SIGTSTP, SIG_DFL, STOPPED_BY(SIGTSTP)},
    };

    for (size_t i = 0; i < COUNT(cases); i++) {
        const int signum = cases[i].signum;
        const pid_t child = SPAWN({
            OK(setpgid(0, 0));
            catch_signal(signum, record);
            change_mask(SIG_BLOCK, signum);
            send_self(signum);
            signal(signum, cases[i].disposition);
            change_mask(SIG_UNBLOCK, signum);
            CHECK_STR(handled, "");
        });

        CHECK_EQ(next_status(child, WUNTRACED), cases[i].status);
        kill(child, SIGKILL);
    }
}

TEST(sigsuspend_lends_a_mask_until_a_handler_has_run)
{
    catch_signal(SIGUSR1, record);
    catch_signal(SIGUSR2, record);
    change_mask(SIG_BLOCK, SIGUSR1);
    change_mask(SIG_BLOCK, SIGUSR2);

    // This one must not end the wait.
    send_self(SIGUSR1);
    signal(SIGUSR1, SIG_IGN);

    SPAWN(let_others_run(), kill(getppid(), SIGUSR2));
    suspend_with_none_blocked();
    CHECK_STR(handled, HANDLED(SIGUSR2));
    CHECK(is_blocked(SIGUSR1) && is_blocked(SIGUSR2));
}

static void read_empty_pipe(void)
{
    FAILS(read(new_gate().fds[0], &(char){0}, 1), EINTR);
}

static void pause_once(void)
{
    FAILS(pause(), EINTR);
}

static void sleep_long(void)
{
    struct timespec left;
    FAILS(nanosleep(&(struct timespec){.tv_sec = 1000}, &left), EINTR);
    CHECK(left.tv_sec > 900 && left.tv_sec <= 1000);
}

static void wait_for_sleeper(void)
{
    FAILS(waitpid(SPAWN(pause_forever()), NULL, 0), EINTR);
}

static void (*const blocking_calls[])(void) = {read_empty_pipe, pause_once, sleep_long,
                                               wait_for_sleeper};

TEST(a_handled_signal_interrupts_a_blocked_call)
{
    catch_signal(SIGUSR1, record);

    for (size_t i = 0; i < COUNT(blocking_calls); i++) {
        const pid_t child = SPAWN(blocking_calls[i](), CHECK(handled[0]));
        int status;
        do {
            let_others_run();
            OK(kill(child, SIGUSR1));
        } while (!OK(waitpid(child, &status, WNOHANG)));
        CHECK_EQ(status, EXITED(0));
    }
}

// A handler that does whatever the case wants done inside one.
static void (*inside_handler)(void);
static struct gate handler_entered;

static void run_inside_handler(int signum)
{
    record(signum);
    open_gate(handler_entered);
    inside_handler();
}

static pid_t spawn_in_handler(void (*action)(void))
{
    inside_handler = action;
    handler_entered = new_gate();
    catch_signal(SIGUSR1, run_inside_handler);

    const pid_t child = SPAWN(send_self(SIGUSR1));
    wait_at_gate(handler_entered);
    close_gate(handler_entered);
    return child;
}

TEST(sigkill_ends_a_process_inside_a_handler)
{
    for (size_t i = 0; i <= COUNT(blocking_calls); i++) {
        const pid_t child =
            spawn_in_handler(i < COUNT(blocking_calls) ? blocking_calls[i] : spin_forever);
        let_others_run();
        OK(kill(child, SIGKILL));
        CHECK_EQ(finish(child), KILLED_BY(SIGKILL));
    }
}

static void sleep_100_ms(void)
{
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    OK(nanosleep(&(struct timespec){.tv_nsec = 100000000}, NULL));
    clock_gettime(CLOCK_MONOTONIC, &end);
    CHECK((end.tv_sec - start.tv_sec) * 1000000000 + end.tv_nsec - start.tv_nsec > 80000000);
}

TEST(a_sleep_inside_a_handler_is_not_cut_short)
{
    catch_signal(SIGUSR2, record);
    const pid_t child = spawn_in_handler(sleep_100_ms);
    let_others_run();
    OK(kill(child, SIGUSR2));
    CHECK_EQ(finish(child), EXITED(0));
}

static void try_to_suspend(void)
{
    FAILS(sigsuspend(&(sigset_t){0}), EPERM);
}

ZOMEK_TEST(a_handler_cannot_suspend)
{
    CHECK_EQ(finish(spawn_in_handler(try_to_suspend)), EXITED(0));
}

static void touch_unmapped_memory(void)
{
    *(volatile char *)UNMAPPED_ADDRESS = 1;
}

TEST(a_fault_that_cannot_be_handled_now_is_fatal)
{
    CHECK_EQ(finish(SPAWN(signal(SIGSEGV, SIG_IGN), touch_unmapped_memory())), KILLED_BY(SIGSEGV));
    catch_signal(SIGSEGV, record);
    CHECK_EQ(finish(spawn_in_handler(touch_unmapped_memory)), KILLED_BY(SIGSEGV));
}

static sigjmp_buf way_out;

static void jump_out(int signum)
{
    record(signum);
    siglongjmp(way_out, 1);
}

TEST(a_handler_may_be_left_by_longjmp)
{
    catch_signal(SIGINT, jump_out);
    catch_signal(SIGSEGV, jump_out);

    if (!sigsetjmp(way_out, 1))
        send_self(SIGINT);
    if (!sigsetjmp(way_out, 1))
        touch_unmapped_memory();

    change_mask(SIG_BLOCK, SIGINT);
    for (volatile int i = 0; i < 2; i++) {
        send_self(SIGINT);
        if (!sigsetjmp(way_out, 1))
            suspend_with_none_blocked();
    }
    CHECK_STR(handled, HANDLED(SIGINT, SIGSEGV, SIGINT, SIGINT));
}

static volatile int interruptions;

static void clobber_registers(int signum)
{
    // GCC's frame pointer lies two words below the arguments.
    CHECK_EQ(((unsigned long)__builtin_frame_address(0) + 8) % 16, 0);
    CHECK_EQ(signum, SIGUSR1);
    __asm__ volatile("fninit; fldz; fldz; fninit; xor %%ecx, %%ecx; stc" : : : "ecx");
    interruptions++;
}

TEST(a_handler_does_not_disturb_the_code_it_interrupts)
{
    catch_signal(SIGUSR1, clobber_registers);
    SPAWN({
        for (const pid_t parent = getppid(); getppid() == parent; kill(parent, SIGUSR1))
            let_others_run();
    });

    int integer = 12345, from_fpu;
    __asm__ volatile("fld1; fld1; faddp; 1: cmpl $3, %2; jl 1b; fistpl %1"
                     : "+c"(integer), "=m"(from_fpu)
                     : "m"(interruptions));
    CHECK_EQ(integer, 12345);
    CHECK_EQ(from_fpu, 2);
}

TEST(a_process_whose_stack_cannot_take_a_frame_dies)
{
    void *const stacks[] = {UNMAPPED_ADDRESS, KERNEL_ADDRESS, NULL};
    catch_signal(SIGUSR1, record);

    for (size_t i = 0; i < COUNT(stacks); i++) {
        const struct gate gate = new_gate();

        // It opens the gate only when the stack is gone, and is then found spinning.
        const pid_t child = SPAWN(
            __asm__ volatile("mov %0, %%esp; int $0x80; 1: jmp 1b"
                             :
                             : "S"(stacks[i]), "a"(SYS_write), "b"(gate.fds[1]), "c"(""), "d"(1)));

        wait_at_gate(gate);
        let_others_run();
        OK(kill(child, SIGUSR1));
        CHECK_EQ(finish(child), KILLED_BY(on_linux() ? SIGSEGV : SIGKILL));
    }
}

TEST(sigcont_continues_whatever_its_disposition)
{
    const struct {
        void (*disposition)(int);
        bool blocked;
    } cases[] = {{SIG_IGN, false}, {record, false}, {record, true}, {SIG_DFL, true}};

    for (size_t i = 0; i < COUNT(cases); i++) {
        const struct gate gate = new_gate();
        const pid_t child = SPAWN({
            catch_signal(SIGCONT, cases[i].disposition);
            if (cases[i].blocked)
                change_mask(SIG_BLOCK, SIGCONT);
            send_self(SIGSTOP);
            CHECK_EQ(handled[0], cases[i].disposition == record && !cases[i].blocked ? SIGCONT : 0);

            // A blocked one waits for a handler like any other.
            if (cases[i].blocked) {
                CHECK(is_pending(SIGCONT));
                catch_signal(SIGCONT, record);
                change_mask(SIG_UNBLOCK, SIGCONT);
                CHECK_STR(handled, HANDLED(SIGCONT));
            }
            wait_at_gate(gate);
        });

        CHECK_EQ(next_status(child, WUNTRACED), STOPPED_BY(SIGSTOP));
        OK(kill(child, SIGCONT));
        CHECK_EQ(next_status(child, WCONTINUED), CONTINUED);
        open_gate(gate);
        CHECK_EQ(finish(child), EXITED(0));
        close_gate(gate);
    }
}

// The parent sends; the child looks at what it has been sent only when the parent has seen that it
// did not stop. A SIGCONT in between takes the stop back. Linux drops these three signals for a
// group whose only parent outside is process 1, so the child has a group of its own.
TEST(a_blocked_stop_waits_until_it_is_unblocked)
{
    const struct {
        int signum;
        bool continued;
    } cases[] = {{SIGTSTP, false}, {SIGTTIN, false}, {SIGTTOU, false}, {SIGTSTP, true}};

    for (size_t i = 0; i < COUNT(cases); i++) {
        const int signum = cases[i].signum;
        const struct gate blocked = new_gate(), seen = new_gate();
        const pid_t child = SPAWN({
            OK(setpgid(0, 0));
            change_mask(SIG_BLOCK, signum);
            open_gate(blocked);
            wait_at_gate(seen);
            CHECK_EQ(is_pending(signum), !cases[i].continued);
            change_mask(SIG_UNBLOCK, signum);
            CHECK(!is_pending(signum));
        });

        wait_at_gate(blocked);
        OK(kill(child, signum));
        let_others_run();
        CHECK_EQ(waitpid(child, NULL, WUNTRACED | WNOHANG), 0);
        if (cases[i].continued)
            OK(kill(child, SIGCONT));
        open_gate(seen);

        if (!cases[i].continued) {
            CHECK_EQ(next_status(child, WUNTRACED), STOPPED_BY(signum));
            OK(kill(child, SIGCONT));
        }
        CHECK_EQ(finish(child), EXITED(0));
        close_gate(blocked);
        close_gate(seen);
    }
}

TEST(a_blocked_signal_waits_even_if_it_would_do_nothing)
{
    const int signals[] = {SIGCHLD, SIGCONT, SIGURG, SIGWINCH};

    for (size_t i = 0; i < COUNT(signals); i++) {
        change_mask(SIG_BLOCK, signals[i]);
        if (signals[i] == SIGCHLD)
            finish(SPAWN());
        else
            send_self(signals[i]);

        CHECK(is_pending(signals[i]));
        catch_signal(signals[i], record);
        change_mask(SIG_UNBLOCK, signals[i]);
    }
    CHECK_STR(handled, HANDLED(SIGCHLD, SIGCONT, SIGURG, SIGWINCH));
}

// The handler says what it finds the disposition to be, and so does the code after it.
static int disposition_report;

static void report_disposition(int signum)
{
    struct sigaction now;
    OK(sigaction(signum, NULL, &now));
    OK(write(disposition_report, now.sa_handler == SIG_DFL ? "D" : "H", 1));

    // A fault that never stops being handled must not keep the test waiting.
    static int runs;
    if (++runs == 3)
        _exit(3);
}

static void fault_or_send(int signum)
{
    if (signum == SIGSEGV)
        touch_unmapped_memory();
    else
        send_self(signum);

    struct sigaction now;
    OK(sigaction(signum, NULL, &now));
    OK(write(disposition_report, now.sa_handler == SIG_DFL ? "d" : "h", 1));
}

TEST(a_one_shot_handler_runs_once)
{
    const struct {
        int signum;
        const char *reports;
    } cases[] = {{SIGSEGV, "D"}, {SIGUSR1, "Dd"}};

    for (size_t i = 0; i < COUNT(cases); i++) {
        const int signum = cases[i].signum;
        const struct gate reports = new_gate();
        disposition_report = reports.fds[1];

        const pid_t child = SPAWN({
            const struct sigaction action = {.sa_handler = report_disposition,
                                             .sa_flags = SA_RESETHAND};
            struct sigaction now;
            OK(sigaction(signum, &action, NULL));
            OK(sigaction(signum, NULL, &now));
            CHECK(now.sa_flags & SA_RESETHAND);
            fault_or_send(signum);
            fault_or_send(signum);
        });

        CHECK_EQ(finish(child), KILLED_BY(signum));
        close(reports.fds[1]);
        char seen[8] = {0};
        read(reports.fds[0], seen, sizeof(seen) - 1);
        CHECK_STR(seen, cases[i].reports);
        close(reports.fds[0]);
    }
}

TEST(a_stopped_reader_takes_no_input_and_can_be_killed)
{
    const struct gate gate = new_gate();
    const pid_t child = SPAWN(wait_at_gate(gate));

    let_others_run();
    OK(kill(child, SIGSTOP));
    CHECK_EQ(next_status(child, WUNTRACED), STOPPED_BY(SIGSTOP));
    open_gate(gate);
    let_others_run();
    wait_at_gate(gate);

    OK(kill(child, SIGKILL));
    CHECK_EQ(finish(child), KILLED_BY(SIGKILL));
}

// The child spends nearly all its time inside the file's lock.
TEST(a_stopped_process_holds_no_lock)
{
    static char block[12288];
    const int fd = OK(open("file", O_CREAT | O_RDWR, 0644));
    const pid_t child = SPAWN(for (;;) pwrite(fd, block, sizeof(block), 0));

    for (int round = 0; round < 20; round++) {
        let_others_run();
        OK(kill(child, SIGSTOP));
        CHECK_EQ(next_status(child, WUNTRACED), STOPPED_BY(SIGSTOP));
        OK(pwrite(fd, block, 1, 0));
        OK(kill(child, SIGCONT));
    }
}

static void do_nothing(int signum)
{
    (void)signum;
}

static void churn_forever(void)
{
    for (volatile int round = 0;; round++) {
        const pid_t child = round % 2 ? vfork() : fork();
        if (child == 0) {
            if (round % 4 < 2)
                execl("/initrd/bin/busybox", "true", NULL);
            _exit(0);
        }

        close(open("file", O_CREAT | O_RDWR | O_TRUNC, 0644));
        while (wait(NULL) > 0 || errno == EINTR)
            continue;
    }
}

// Timer ticks land the signals anywhere in fork, execve, exit and wait.
TEST(processes_in_any_state_survive_a_storm_of_signals)
{
    const int signals[] = {SIGSTOP, SIGCONT, SIGUSR1, SIGUSR2, SIGCONT, SIGCHLD};
    catch_signal(SIGUSR1, do_nothing);
    catch_signal(SIGUSR2, do_nothing);

    for (unsigned round = 0, seed = 1; round < 15; round++) {
        const pid_t leader = SPAWN({
            OK(setpgid(0, 0));
            signal(SIGCHLD, round % 2 ? SIG_IGN : do_nothing);
            SPAWN(churn_forever());
            churn_forever();
        });
        setpgid(leader, leader);

        for (int i = 0; i < 15; i++) {
            seed = seed * 1103515245 + 12345;
            nanosleep(&(struct timespec){.tv_nsec = 1}, NULL);
            OK(kill(-leader, signals[(seed >> 16) % COUNT(signals)]));
        }

        OK(kill(-leader, SIGKILL));
        CHECK_EQ(finish(leader), KILLED_BY(SIGKILL));
    }
}
