// The clocks, as the time system calls show them.

#include "harness.h"

#include <poll.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/syscall.h>
#include <sys/times.h>
#include <sys/wait.h>
#include <time.h>

// The C library hides which call it makes, so these tests make their own.
enum {
    GETTIMEOFDAY = 78,
    GETTIME32 = 265,
    GETRES32 = 266,
    GETTIME64 = 403,
    GETRES64 = 406,
};

// The 32-bit record of three kinds of call. The fraction is in nanoseconds for GETTIME32 and
// GETRES32 but in microseconds for GETTIMEOFDAY, so each reader has to scale it for itself.
struct time32 {
    int32_t seconds;
    int32_t fraction;
};

// The 64-bit record. Its nanoseconds are the low half of a 64-bit field on a little-endian
// machine, with the upper half split off as padding, so that a test can see whether a call writes
// to it.
struct time64 {
    int64_t seconds;
    int32_t nanoseconds;
    int32_t padding;
};

#define MILLISECOND 1000000LL
#define SECOND (1000 * MILLISECOND)

// Serves the calls for time and for resolution alike, since both take a clock and a record. SECOND
// is 64 bits wide, so the product is too: {2, 5} gives 2000000005.
static int64_t read32(int call, int clock)
{
    struct time32 t;
    OK(syscall(call, clock, &t));
    CHECK(t.fraction >= 0 && t.fraction < SECOND);
    return t.seconds * SECOND + t.fraction;
}

static int64_t read64(int call, int clock)
{
    struct time64 t;
    OK(syscall(call, clock, &t));
    CHECK(t.nanoseconds >= 0 && t.nanoseconds < SECOND);
    return t.seconds * SECOND + t.nanoseconds;
}

static int64_t now(int clock)
{
    return read64(GETTIME64, clock);
}

// Good for less than a second: all of it goes into the nanoseconds, which nanosleep refuses from
// 1000000000 on.
static void sleep_ms(long ms)
{
    OK(nanosleep(&(struct timespec){0, ms * MILLISECOND}, NULL));
}

TEST(every_clock_runs_forwards_in_both_widths)
{
    for (int clock = CLOCK_REALTIME; clock <= CLOCK_MONOTONIC_COARSE; clock++) {
        const int64_t start = now(clock);

        // The clock under test also ends its own loop. Spinning uses processor time, so the
        // CPU-time clocks get there too, but a clock that stands still would keep the test here
        // for good.
        for (int64_t last = start; last < start + 20 * MILLISECOND;) {
            const int64_t narrow = read32(GETTIME32, clock);
            const int64_t wide = now(clock);
            CHECK(last <= narrow && narrow <= wide);
            last = wide;
        }
    }
}

TEST(gettimeofday_tells_the_real_time)
{
    struct time32 tv;
    int zone[2] = {-1, -1};

    // Rounded down like the microseconds they enclose. Rounded up, a reading of 1999 ns would give
    // 2 and could exceed an answer of 1 taken just after it.
    const int64_t before = now(CLOCK_REALTIME) / 1000;
    OK(syscall(GETTIMEOFDAY, &tv, zone));
    const int64_t after = now(CLOCK_REALTIME) / 1000;

    const int64_t microseconds = tv.seconds * 1000000LL + tv.fraction;
    CHECK(before <= microseconds && microseconds <= after);
    CHECK(tv.seconds > 1700000000);
    CHECK(zone[0] == 0 && zone[1] == 0);
    OK(syscall(GETTIMEOFDAY, NULL, NULL));
}

TEST(bad_clocks_and_bad_addresses_are_refused)
{
    static const int calls[] = {GETTIME32, GETRES32, GETTIME64, GETRES64};
    struct time64 t;

    for (size_t i = 0; i < sizeof(calls) / sizeof(calls[0]); i++) {
        FAILS(syscall(calls[i], 100, &t), EINVAL);
        FAILS(syscall(calls[i], -1, &t), EINVAL);
        FAILS(syscall(calls[i], CLOCK_REALTIME, UNMAPPED_ADDRESS), EFAULT);
        FAILS(syscall(calls[i], CLOCK_REALTIME, KERNEL_ADDRESS), EFAULT);
    }
    FAILS(syscall(GETTIMEOFDAY, KERNEL_ADDRESS, NULL), EFAULT);
    FAILS(syscall(GETTIMEOFDAY, NULL, KERNEL_ADDRESS), EFAULT);
}

TEST(sleeping_takes_time_but_no_processor)
{
    const int64_t wall = now(CLOCK_MONOTONIC), processor = now(CLOCK_PROCESS_CPUTIME_ID);
    sleep_ms(400);

    CHECK(now(CLOCK_MONOTONIC) - wall >= 400 * MILLISECOND);
    CHECK(now(CLOCK_PROCESS_CPUTIME_ID) - processor < 100 * MILLISECOND);
}

// The suite runs under -icount shift=0, where the time-stamp counter counts the machine's own
// nanoseconds, whatever the kernel makes of them.
static int64_t tsc_ns(void)
{
    uint32_t low, high;
    __asm__ volatile("rdtsc" : "=a"(low), "=d"(high));
    return (int64_t)high << 32 | low;
}

// Each waits for nothing but its timeout, asked in its own unit, and gives what it asked for.
static int64_t by_nanosleep(int64_t ns)
{
    OK(nanosleep(&(struct timespec){ns / SECOND, ns % SECOND}, NULL));
    return ns;
}

static int64_t by_poll(int64_t ns)
{
    // Rounds up, because 1 ns rounded down would be a timeout of 0, which does not wait. It asks
    // for (1 + 999999) / 1000000 = 1 ms and returns 1000000, so the caller compares with the
    // longer time.
    const int64_t ms = (ns + MILLISECOND - 1) / MILLISECOND;
    CHECK_EQ(poll(NULL, 0, ms), 0);
    return ms * MILLISECOND;
}

static int64_t by_select(int64_t ns)
{
    const int64_t us = (ns + 999) / 1000;
    struct timeval tv = {us / 1000000, us % 1000000};
    CHECK_EQ(select(0, NULL, NULL, NULL, &tv), 0);
    return us * 1000;
}

static int64_t by_ppoll(int64_t ns)
{
    const struct time64 t = {ns / SECOND, ns % SECOND, 0};
    CHECK_EQ(syscall(SYS_ppoll_time64, NULL, 0, &t, NULL, 8), 0);
    return ns;
}

static int64_t by_pselect(int64_t ns)
{
    const struct time64 t = {ns / SECOND, ns % SECOND, 0};
    CHECK_EQ(syscall(SYS_pselect6_time64, 0, NULL, NULL, NULL, &t, NULL), 0);
    return ns;
}

TEST(a_wait_lasts_at_least_as_long_as_asked)
{
    static const struct {
        const char *name;
        int64_t (*wait)(int64_t ns);
    } waits[] = {
        {"nanosleep", by_nanosleep}, {"poll", by_poll},        {"select", by_select},
        {"ppoll", by_ppoll},         {"pselect6", by_pselect},
    };
    static const struct {
        int64_t asked;
        int times;
    } sleeps[] = {{1, 10}, {3 * MILLISECOND, 10}, {10 * MILLISECOND, 10}, {SECOND, 2}};

    for (size_t w = 0; w < sizeof(waits) / sizeof(waits[0]); w++) {
        for (size_t i = 0; i < sizeof(sleeps) / sizeof(sleeps[0]); i++) {
            // The spin before the wait grows by 0.4 ms a round, up to 3.6 ms in the tenth. A
            // kernel that counted the current, partly spent tick as a whole one would wake too
            // early in some of these rounds.
            for (int n = 0; n < sleeps[i].times; n++) {
                // Each begins at another point of a tick.
                for (const int64_t end = tsc_ns() + n * 400000; tsc_ns() < end;)
                    continue;

                // Both pairs of readings enclose the wait, so the time taken by reading them can
                // only add to what was slept.
                const int64_t start = now(CLOCK_MONOTONIC), start_tsc = tsc_ns();
                const int64_t asked = waits[w].wait(sleeps[i].asked);
                const int64_t slept = now(CLOCK_MONOTONIC) - start;
                const int64_t slept_tsc = tsc_ns() - start_tsc;

                // Measured twice, since a kernel clock that ran fast would hide a wait that was
                // too short. There is no upper limit, as other processes may delay the wake-up.
                if (slept < asked || slept_tsc < asked)
                    FAIL("%s asked for %lld ns, slept %lld by the clock and %lld by the processor",
                         waits[w].name, (long long)asked, (long long)slept, (long long)slept_tsc);
            }
        }
    }
}

// The smallest step that the clock makes in `steps` steps.
static int64_t smallest_step(int clock, int steps)
{
    int64_t smallest = INT64_MAX, last = now(clock);

    while (steps-- > 0) {
        int64_t next;
        while ((next = now(clock)) == last)
            continue;
        CHECK(next > last);
        if (next - last < smallest)
            smallest = next - last;
        last = next;
    }
    return smallest;
}

TEST(the_clocks_move_between_ticks)
{
    static const int clocks[] = {CLOCK_REALTIME, CLOCK_MONOTONIC};

    for (size_t i = 0; i < sizeof(clocks) / sizeof(clocks[0]); i++) {
        const int64_t step = smallest_step(clocks[i], 10);
        if (step >= 100000)
            FAIL("clock %d moves in steps of %lld ns", clocks[i], (long long)step);

        const int64_t narrow = read32(GETRES32, clocks[i]), wide = read64(GETRES64, clocks[i]);
        CHECK(narrow > 0 && narrow < 100000);
        CHECK_EQ(wide, narrow);
    }
}

// The C library names a temporary file after the clock, and tries again under the same name.
TEST(temporary_files_can_be_made_one_after_another)
{
    for (int i = 0; i < 20; i++) {
        // mkstemp overwrites the Xs, so every round starts from a new array. The files stay
        // behind, so each round needs a name that the earlier ones have not used.
        char name[] = "tmpXXXXXX";
        OK(close(OK(mkstemp(name))));
    }
}

// The interval timer's count, which the clocks read between ticks, steps every 1/1193182 s.
#define TIMER_STEP 839

ZOMEK_TEST(there_is_one_clock_and_it_steps_with_the_interval_timer)
{
    for (int clock = CLOCK_REALTIME; clock <= CLOCK_MONOTONIC_COARSE; clock++) {
        // One count lasts about 838.1 ns, rounded up to 839. The CPU-time clocks are expected to
        // be coarser, at 4 ms.
        const int64_t resolution =
            clock == CLOCK_PROCESS_CPUTIME_ID || clock == CLOCK_THREAD_CPUTIME_ID ? 4 * MILLISECOND
                                                                                  : TIMER_STEP;
        CHECK_EQ(read32(GETRES32, clock), resolution);
        CHECK_EQ(read64(GETRES64, clock), resolution);
    }

    const int64_t before = now(CLOCK_REALTIME), monotonic = now(CLOCK_MONOTONIC);
    // Passes only if both ids read one clock: an offset between them larger than the time between
    // the calls would put the middle value outside.
    CHECK(before <= monotonic && monotonic <= now(CLOCK_REALTIME));

    struct time64 t = {.padding = -1};
    OK(syscall(GETTIME64, CLOCK_REALTIME, &t));
    CHECK_EQ(t.padding, -1);

    FAILS(syscall(GETTIME64, CLOCK_MONOTONIC_COARSE + 1, &t), EINVAL);
    // Null gives EINVAL here, unlike the other bad addresses tested above, which give EFAULT.
    FAILS(syscall(GETTIME64, CLOCK_REALTIME, NULL), EINVAL);
    FAILS(syscall(GETRES32, CLOCK_REALTIME, NULL), EINVAL);
}

// What times() and getrusage() count in: hundredths of a second, as sysconf() says.
#define CLOCK_TICK (10 * MILLISECOND)

static void spin_for(int clock, int64_t duration)
{
    for (const int64_t end = now(clock) + duration; now(clock) < end;)
        continue;
}

static int64_t ticks_used(const struct tms *t, bool children)
{
    return children ? t->tms_cutime + t->tms_cstime : t->tms_utime + t->tms_stime;
}

TEST(times_counts_hundredths_of_a_second)
{
    CHECK_EQ(sysconf(_SC_CLK_TCK), 100);

    struct tms before, after;
    const clock_t start = times(&before);
    spin_for(CLOCK_MONOTONIC, 500 * MILLISECOND);
    const clock_t end = times(&after);

    // The case may share the processor, but not time itself.
    CHECK(end - start >= 45 && end - start <= 56);
    const int64_t used = ticks_used(&after, false) - ticks_used(&before, false);
    CHECK(used >= 40 && used <= end - start + 1);
}

static void spin_and_exit(int64_t duration)
{
    spin_for(CLOCK_PROCESS_CPUTIME_ID, duration);
    _exit(0);
}

// The child reports its own time and what it has waited for: here a grandchild's 0.2 s.
TEST(a_childs_times_count_once_it_is_waited_for)
{
    const pid_t child = SPAWN({
        CHECK_EQ(finish(SPAWN(spin_and_exit(200 * MILLISECOND))), EXITED(0));
        spin_and_exit(300 * MILLISECOND);
    });

    struct tms t;
    times(&t);
    // Nothing counts before the wait, even if the child has already ended.
    CHECK_EQ(ticks_used(&t, true), 0);

    struct rusage child_usage, children_usage;
    int status;
    CHECK_EQ(wait4(child, &status, 0, &child_usage), child);
    times(&t);
    OK(getrusage(RUSAGE_CHILDREN, &children_usage));

    const int64_t ticks = ticks_used(&t, true);
    // 200 ms and 300 ms make 50 ticks; the grandchild's part arrives through the child, which has
    // waited for it.
    CHECK(ticks >= 48 && ticks <= 60);

    // Both should tell the same: the usage of a waited-for child includes that of its own
    // waited-for children, and this is the only child here.
    const struct rusage *usages[] = {&child_usage, &children_usage};
    for (size_t i = 0; i < 2; i++) {
        const struct timeval u = usages[i]->ru_utime, s = usages[i]->ru_stime;
        const int64_t us = (u.tv_sec + s.tv_sec) * 1000000LL + u.tv_usec + s.tv_usec;
        CHECK(us >= 490000 && us <= 600000);
    }
}

ZOMEK_TEST(times_counts_each_tick_once)
{
    const clock_t start = OK(times(NULL));
    struct tms used = {0};

    // Once user time has reached 10 ticks the counting loop is skipped and just the calls go on,
    // which adds mainly system time.
    while (used.tms_utime < 10 || used.tms_stime < 10) {
        if (used.tms_utime < 10)
            for (volatile int i = 0; i < 100000; i++)
                ;
        OK(times(&used));
    }

    // A tick counted as both user and system time would push the sum well above the clock's total.
    const int64_t total = now(CLOCK_PROCESS_CPUTIME_ID) / CLOCK_TICK;
    CHECK(llabs(total - used.tms_utime - used.tms_stime) < 4);
    CHECK(times(NULL) - start >= 15);

    FAILS(syscall(SYS_times, KERNEL_ADDRESS), EBADF);
}
