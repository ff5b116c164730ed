// poll, ppoll, select and pselect6.

#include "files.h"

#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/select.h>

// The C library reaches ppoll and pselect6 only by their older numbers.
#define PPOLL(fds, n, ts) syscall(SYS_ppoll_time64, fds, n, ts, NULL, 8)
#define PSELECT(n, readable, ts) syscall(SYS_pselect6_time64, n, readable, NULL, NULL, ts, NULL)
#define SELECT(n, readable, tv) syscall(SYS__newselect, n, readable, NULL, NULL, tv)

// The raw select call takes two 32-bit words. The C library's own struct timeval may be wider, so
// it is not passed.
struct timeval32 {
    long sec, usec;
};

// A zero timeout makes this a snapshot that never blocks. The result field starts at -1, so a call
// that reports nothing must still store 0: a leftover -1 would count as ready and fail the first
// check.
static int revents(int fd, int events)
{
    struct pollfd record = {fd, events, -1};
    const int ready = OK(poll(&record, 1, 0));
    CHECK_EQ(ready, record.revents != 0);
    CHECK_EQ(record.events, events);
    return record.revents;
}

// Fills the first word only and leaves the rest zero, so it can name descriptors 0 to 31.
static fd_set set_of(unsigned long bits)
{
    return (fd_set){{bits}};
}

static long now_ms(void)
{
    struct timespec now;
    OK(clock_gettime(CLOCK_MONOTONIC, &now));
    // The remainder keeps the product inside a 32-bit long: at most 999999 * 1000 + 999 =
    // 999999999. Only differences between two readings mean anything.
    return now.tv_sec % 1000000 * 1000 + now.tv_nsec / 1000000;
}

// Each of the four calls, waiting for `fd` to be readable; for nothing if it is negative.
// A negative time is no timeout.
static long wait_by(int call, int fd, long long ms)
{
    struct pollfd record = {fd, POLLIN, 0};
    // A negative descriptor must not reach the shift. With -1 the set is empty and the count, fd +
    // 1, is 0, while poll skips a record whose descriptor is negative.
    fd_set set = set_of(fd < 0 ? 0 : 1ul << fd);
    struct timespec ts = {.tv_sec = ms / 1000, .tv_nsec = ms % 1000 * 1000000};
    struct timeval32 tv = {ms / 1000, ms % 1000 * 1000};

    switch (call) {
    case 0:
        // poll takes an int, so 0x100000000 would arrive as 0 and return at once. It is capped at
        // the largest int instead, and a negative time passes through unchanged.
        return poll(&record, 1, ms > 0x7FFFFFFF ? 0x7FFFFFFF : ms);
    case 1:
        return PPOLL(&record, 1, ms < 0 ? NULL : &ts);
    case 2:
        return SELECT(fd + 1, &set, ms < 0 ? NULL : &tv);
    default:
        return PSELECT(fd + 1, &set, ms < 0 ? NULL : &ts);
    }
}

#define CALLS 4

TEST(poll_reports_the_events_that_were_asked_for)
{
    const struct pipe_ends p = make_pipe();
    CHECK_EQ(revents(p.reader, POLLIN), 0);
    CHECK_EQ(revents(p.writer, POLLOUT), POLLOUT);
    CHECK_EQ(revents(p.writer, POLLWRNORM), POLLWRNORM);

    fill_pipe(p.writer);
    CHECK_EQ(revents(p.writer, POLLOUT), 0);
    CHECK_EQ(revents(p.reader, POLLRDNORM), POLLRDNORM);
    CHECK_EQ(revents(p.reader, POLLIN | POLLRDNORM | POLLPRI), POLLIN | POLLRDNORM);
    CHECK_EQ(revents(p.reader, 0), 0);

    OK(close(p.writer));
    // A hang-up is reported even though no event was asked for.
    CHECK_EQ(revents(p.reader, 0), POLLHUP);
    // This has to come before the next make_pipe(), which may reuse the number just closed. A
    // closed descriptor counts as a ready record; the negative one below is skipped.
    CHECK_EQ(revents(p.writer, POLLOUT), POLLNVAL);
    CHECK_EQ(revents(-1, POLLIN), 0);

    const struct pipe_ends unread = make_pipe();
    OK(close(unread.reader));
    CHECK_EQ(revents(unread.writer, 0), POLLERR);

    CHECK_EQ(revents(OK(open("file", O_CREAT | O_RDWR, 0644)), POLLIN), POLLIN);
}

TEST(select_keeps_the_ready_bits_and_counts_them)
{
    const struct pipe_ends full = make_pipe(), empty = make_pipe();
    const int file = OK(open("file", O_CREAT | O_RDWR, 0644));
    fill_pipe(full.writer);

    fd_set readable = set_of(1 << full.reader | 1 << empty.reader | 1 << file);
    fd_set writable = set_of(1 << full.writer | 1 << empty.writer | 1 << file);
    fd_set failed = set_of(1 << empty.reader);

    // The file was opened last and so has the highest number. The count is of bits over all sets:
    // the full pipe's reader, the empty pipe's writer, and the file twice, which makes 4.
    CHECK_EQ(select(file + 1, &readable, &writable, &failed, NULL), 4);
    CHECK_EQ(readable.fds_bits[0], 1 << full.reader | 1 << file);
    CHECK_EQ(writable.fds_bits[0], 1 << empty.writer | 1 << file);
    CHECK_EQ(failed.fds_bits[0], 0);
}

TEST(select_takes_any_number_and_looks_at_the_descriptors_there_can_be)
{
    enum {
        PAGE = 4096
    };
    const struct pipe_ends p = make_pipe();
    put_text(p.writer, "x");

    // A set of one word, where the memory ends.
    char *area = mmap(NULL, 2 * PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    CHECK(area != MAP_FAILED);
    // Mapping two pages and dropping the second leaves a hole right behind the set, so reading or
    // writing a second word would fail with EFAULT.
    OK(munmap(area + PAGE, PAGE));
    unsigned long *set = (unsigned long *)(area + PAGE) - 1;

    const int counts[] = {MAX_DESCRIPTORS + 1, FD_SETSIZE, INT_MAX};
    for (size_t i = 0; i < sizeof(counts) / sizeof(*counts); i++) {
        struct timeval32 tv = {0, 0};
        struct timespec ts = {0, 0};
        *set = 1ul << p.reader | 1ul << p.writer;
        // The writer's bit is cleared because a pipe's write end is never readable. The PSELECT
        // below then starts from the set that this call left behind.
        CHECK_EQ(SELECT(counts[i], set, &tv), 1);
        CHECK_EQ(*set, 1ul << p.reader);
        CHECK_EQ(PSELECT(counts[i], set, &ts), 1);
        CHECK_EQ(*set, 1ul << p.reader);

        *set = 1ul << 9;
        // Descriptor 9 is not open. There is no timeout, so the error has to come before any
        // waiting.
        FAILS(SELECT(counts[i], set, NULL), EBADF);
    }

    // No more of a set is read than its descriptors need.
    *set = 1ul << p.reader;
    CHECK_EQ(SELECT(p.reader + 1, set, NULL), 1);
}

TEST(a_timeout_runs_its_course)
{
    const int quiet = make_pipe().reader;

    for (int call = 0; call < CALLS; call++) {
        CHECK_EQ(wait_by(call, quiet, 0), 0);
        CHECK_EQ(wait_by(call, quiet, 1), 0);
        CHECK_EQ(wait_by(call, -1, 1), 0);

        const long start = now_ms();
        CHECK_EQ(wait_by(call, quiet, 40), 0);
        CHECK_EQ(wait_by(call, -1, 40), 0);
        // Each of the two sleeps may lose up to 4 ms, and rounding in now_ms() up to 1 more, so at
        // least 71 ms must have passed. There is no upper bound, since a busy machine may be late.
        CHECK(now_ms() - start >= 80 - 2 * 4 - 1); // a sleep's first tick is a partial one
    }
}

TEST(data_ends_a_wait_however_long)
{
    const struct pipe_ends p = make_pipe();
    const long long timeouts[] = {-1, 60000, 0x100000000}; // the last is 0 in 32 bits

    for (int call = 0; call < CALLS; call++) {
        for (size_t i = 0; i < sizeof(timeouts) / sizeof(*timeouts); i++) {
            const pid_t writer = SPAWN(let_others_block(); put_text(p.writer, "x"));
            CHECK_EQ(wait_by(call, p.reader, timeouts[i]), 1);
            // Emptying the pipe makes the next round wait again.
            CHECK_STR(get_text(p.reader), "x");
            CHECK_EQ(finish(writer), EXITED(0));
        }
    }
}

TEST(a_wait_outlasts_wake_ups_that_find_nothing)
{
    const struct pipe_ends noisy = make_pipe(), quiet = make_pipe();

    SPAWN({
        for (int i = 0; i < 3; i++) {
            let_others_block();
            put_text(noisy.writer, "x"); // wakes the poller, and is mostly gone before it looks
            get_text(noisy.reader);
        }
        let_others_block();
        put_text(noisy.writer, "end");
        pause();
    });

    struct pollfd records[] = {{quiet.reader, POLLIN, 0}, {noisy.reader, POLLIN, 0}};
    for (int i = 0; i < 5; i++) {
        // A wake-up without data must put poll back to sleep, not make it return 0. The last text
        // is never read, so once it is there the remaining rounds return immediately.
        CHECK_EQ(poll(records, 2, -1), 1);
        CHECK(records[0].revents == 0 && records[1].revents == POLLIN);
        let_others_block();
    }
}

TEST(the_other_ends_close_ends_a_wait_for_no_event)
{
    const struct pipe_ends p = make_pipe();
    SPAWN(let_others_block());
    // The child still holds a copy of the write end, so its exit is the last close. If this
    // process kept its own copy, the poll below would never end.
    OK(close(p.writer));

    struct pollfd record = {p.reader, 0, 0};
    CHECK_EQ(poll(&record, 1, -1), 1);
    CHECK_EQ(record.revents, POLLHUP);
}

TEST(select_stores_the_time_that_was_left)
{
    const struct pipe_ends p = make_pipe();
    fd_set set = set_of(1 << p.reader);

    struct timeval32 tv = {0, 20000};
    CHECK_EQ(SELECT(p.reader + 1, &set, &tv), 0);
    CHECK(set.fds_bits[0] == 0 && tv.sec == 0 && tv.usec == 0);

    struct timespec ts = {.tv_nsec = 20000000};
    CHECK_EQ(PSELECT(0, NULL, &ts), 0);
    CHECK(ts.tv_sec == 0 && ts.tv_nsec == 0);

    // The timeout above cleared the set, so it is filled again.
    set = set_of(1 << p.reader);
    tv = (struct timeval32){100, 0};
    SPAWN(usleep(200000); put_text(p.writer, "x"));

    const long start = now_ms();
    CHECK_EQ(SELECT(p.reader + 1, &set, &tv), 1);
    // In milliseconds: if 99.8 s are left of the 100, then 100000 - 99800 = 200 were spent.
    const long waited = now_ms() - start, spent = 100000 - (tv.sec * 1000 + tv.usec / 1000);
    // For a wait of 200 ms, anything from 92 to 208 passes.
    CHECK(spent <= waited + 8 && spent >= waited / 2 - 8);
}

// A handler has to exist: by default SIGUSR1 would end the process, and an ignored signal would
// not interrupt a wait.
static void do_nothing(int signum)
{
    (void)signum;
}

TEST(a_signal_ends_a_wait)
{
    const int quiet = make_pipe().reader;
    OK(sigaction(SIGUSR1, &(struct sigaction){.sa_handler = do_nothing}, NULL));

    // A signal that lands between two waits interrupts nothing, so they keep coming until each
    // wait has met one.
    SPAWN(for (;;) {
        let_others_block();
        kill(getppid(), SIGUSR1);
    });

    for (int call = 0; call < CALLS; call++) {
        FAILS(wait_by(call, -1, -1), EINTR);
        FAILS(wait_by(call, quiet, -1), EINTR);
        FAILS(wait_by(call, quiet, 60000), EINTR);
    }
    // Without a mask its size does not matter, so 0 is not refused.
    FAILS(syscall(SYS_ppoll_time64, NULL, 0, NULL, NULL, 0), EINTR);
}

TEST(bad_arguments_are_refused)
{
    FAILS(poll(UNMAPPED_ADDRESS, 1, 0), EFAULT);
    // The time is read even when there are no records.
    FAILS(PPOLL(NULL, 0, KERNEL_ADDRESS), EFAULT);
    FAILS(SELECT(1, KERNEL_ADDRESS, NULL), EFAULT);
    FAILS(SELECT(0, NULL, UNMAPPED_ADDRESS), EFAULT);
    FAILS(PSELECT(0, NULL, UNMAPPED_ADDRESS), EFAULT);
    FAILS(syscall(SYS_pselect6_time64, 0, NULL, NULL, NULL, NULL, UNMAPPED_ADDRESS), EFAULT);

    FAILS(SELECT(-1, NULL, NULL), EINVAL);
    FAILS(SELECT(10, &(fd_set){{1 << 9}}, NULL), EBADF);

    for (int i = 0; i < 2; i++) {
        // Each round has one negative field: first 0 s and -1 ns, then -1 s and 0 ns.
        struct timespec ts = {.tv_sec = -i, .tv_nsec = i - 1};
        struct timeval32 tv = {-i, i - 1};
        FAILS(PPOLL(NULL, 0, &ts), EINVAL);
        FAILS(PSELECT(0, NULL, &ts), EINVAL);
        FAILS(SELECT(0, NULL, &tv), EINVAL);
    }
}

ZOMEK_TEST(the_limits_are_512_records_16_descriptors_and_no_signal_masks)
{
    static struct pollfd records[513];
    const struct pipe_ends p = make_pipe();
    for (int i = 0; i < 513; i++)
        records[i] = (struct pollfd){p.reader, POLLIN | POLLOUT, 0};

    SPAWN(let_others_block(); put_text(p.writer, "x"));
    // All records name the same pipe, so a single write must make all 512 ready.
    CHECK_EQ(poll(records, 512, -1), 512);
    FAILS(poll(records, 513, 0), EINVAL);

    // One kind of readiness at a time.
    CHECK_EQ(revents(OK(open("file", O_CREAT | O_RDWR, 0644)), POLLIN | POLLOUT), POLLIN);

    // Bits above the table are neither looked at nor changed.
    fd_set beyond = set_of(1ul << p.reader | 1ul << (MAX_DESCRIPTORS + 4));
    CHECK_EQ(SELECT(FD_SETSIZE, &beyond, NULL), 1);
    CHECK_EQ(beyond.fds_bits[0], 1ul << p.reader | 1ul << (MAX_DESCRIPTORS + 4));

    sigset_t mask = {};
    // The mask is empty and would change nothing, yet passing one at all is refused. pselect6
    // takes its mask through a pair of address and size.
    FAILS(syscall(SYS_ppoll_time64, records, 1, NULL, &mask, 8), ENOSYS);
    FAILS(syscall(SYS_pselect6_time64, 0, NULL, NULL, NULL, NULL, ((long[]){(long)&mask, 8})),
          ENOSYS);
}
