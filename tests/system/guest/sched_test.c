// The scheduler, process ids and the self-test framework, as user programs meet them.

#include "harness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/times.h>
#include <sys/wait.h>
#include <time.h>

static void sleep_a_tick(void)
{
    OK(nanosleep(&(struct timespec){0, 1}, NULL));
}

static void stop(pid_t child)
{
    int status;
    OK(kill(child, SIGSTOP));
    CHECK_EQ(waitpid(child, &status, WUNTRACED), child);
    CHECK(WIFSTOPPED(status));
}

// Exits with the hundredths of a second that it ran for before the deadline.
static void spin_until(clock_t deadline)
{
    struct tms used;
    while (times(&used) < deadline)
        for (volatile int i = 0; i < 10000; i++)
            ;
    _exit(used.tms_utime + used.tms_stime);
}

ZOMEK_TEST(busy_processes_share_the_processor)
{
    enum {
        RUN = 96,  // hundredths of a second: 24 time slices of 40 ms
        SLICE = 4, // hundredths
    };
    const clock_t deadline = times(NULL) + RUN;
    pid_t children[3];

    for (int i = 0; i < 3; i++)
        children[i] = SPAWN(spin_until(deadline));

    // A third each, give or take two time slices.
    for (int i = 0; i < 3; i++) {
        const int used = WEXITSTATUS(finish(children[i]));
        if (used < RUN / 3 - 2 * SLICE || used > RUN / 3 + 2 * SLICE)
            FAIL("child %d ran for %d hundredths of %d", i, used, RUN);
    }
}

static void use_file(void)
{
    static char block[8192];

    const int fd = OK(open("file", O_CREAT | O_WRONLY, 0644));
    OK(write(fd, block, sizeof(block)));
    OK(close(fd));
}

// The child lives in the kernel, so most stops find it holding a lock that the parent then needs.
TEST(a_stopped_process_keeps_no_lock)
{
    const pid_t child = SPAWN(for (;;) use_file());

    for (int round = 0; round < 100; round++) {
        sleep_a_tick();
        stop(child);
        use_file();
        OK(kill(child, SIGCONT));
    }
}

TEST(a_process_stopped_inside_a_call_goes_no_further)
{
    const int fd = OK(open("file", O_CREAT | O_WRONLY | O_APPEND, 0644));
    const pid_t child = SPAWN(for (;;) OK(write(fd, "x", 1)));

    for (int round = 0; round < 20; round++) {
        struct stat before, after;

        sleep_a_tick();
        stop(child);
        OK(fstat(fd, &before));
        sleep_a_tick();
        sleep_a_tick();
        OK(fstat(fd, &after));

        CHECK(after.st_size - before.st_size <= 1);
        OK(kill(child, SIGCONT));
    }
}

TEST(a_stopped_reader_leaves_the_data_to_a_running_one)
{
    int ends[2];
    char byte;
    OK(pipe(ends));

    const pid_t stopped = SPAWN(OK(read(ends[0], &byte, 1)));
    sleep_a_tick();
    stop(stopped);
    const pid_t running = SPAWN(OK(read(ends[0], &byte, 1)));
    sleep_a_tick();

    OK(write(ends[1], "x", 1));
    CHECK_EQ(finish(running), EXITED(0));
}

static pid_t use_up_a_pid(void)
{
    const pid_t child = vfork();
    if (child == 0)
        _exit(0);

    CHECK_EQ(finish(OK(child)), EXITED(0));
    return child;
}

// The id of a session whose leader has gone, and, in *member, the process that keeps it.
static pid_t leave_a_session_behind(pid_t *member)
{
    int ends[2];
    OK(pipe(ends));
    const pid_t leader = SPAWN({
        OK(setsid());
        const pid_t child = SPAWN(pause());
        OK(write(ends[1], &child, sizeof(child)));
    });
    CHECK_EQ(finish(leader), EXITED(0));
    CHECK_EQ(OK(read(ends[0], member, sizeof(*member))), sizeof(*member));
    CHECK_EQ(getsid(*member), leader);
    OK(close(ends[0]));
    OK(close(ends[1]));
    return leader;
}

ZOMEK_TEST(pids_wrap_around_and_avoid_live_processes_and_groups)
{
    // A group that outlives its leader, with a live process on the very next id.
    const pid_t group = SPAWN(pause());
    const pid_t member = SPAWN(pause());
    OK(setpgid(group, group));
    OK(setpgid(member, group));
    OK(kill(group, SIGKILL));
    finish(group);

    pid_t session_member;
    const pid_t session = leave_a_session_behind(&session_member);

    bool wrapped = false;
    for (pid_t last = session_member; !wrapped || last < session_member;) {
        const pid_t pid = use_up_a_pid();
        CHECK(pid > 1 && pid <= 8191);
        CHECK(pid != group && pid != member && pid != getpid());
        CHECK(pid != session && pid != session_member);

        wrapped |= pid < last;
        last = pid;
    }

    OK(kill(member, SIGKILL));
    finish(member);
    OK(kill(session_member, SIGKILL));
}

static long run_self_test(const char *name)
{
    return syscall(499, 0, name);
}

ZOMEK_TEST(a_self_test_is_found_with_or_without_a_kind)
{
    OK(run_self_test("wth_perf"));
    OK(run_self_test("wth_perf_long"));
    FAILS(run_self_test("wth_perf_quick"), EINVAL);
    FAILS(run_self_test("wth_per"), EINVAL);
    FAILS(run_self_test("_short"), EINVAL);
}

// "ksem" yields until nobody else wants the processor.
ZOMEK_TEST(stopped_processes_do_not_hold_up_a_self_test)
{
    stop(SPAWN(for (;;)));
    stop(SPAWN(for (;;)));
    OK(run_self_test("ksem"));
}

static void do_nothing(int signum)
{
    (void)signum;
}

// "time" ends only when it is asked to.
static void run_endless_self_test(void)
{
    signal(SIGUSR1, do_nothing);
    while (run_self_test("time") == -1 && errno == EBUSY)
        sleep_a_tick();
    CHECK_EQ(errno, EINTR);
}

ZOMEK_TEST(one_self_test_runs_at_a_time_and_a_signal_ends_it)
{
    const pid_t runner = SPAWN(run_endless_self_test());

    while (run_self_test("wth_perf") == 0)
        sleep_a_tick();
    CHECK_EQ(errno, EBUSY);

    OK(kill(runner, SIGUSR1));
    CHECK_EQ(finish(runner), EXITED(0));
    OK(run_self_test("wth_perf"));
}
