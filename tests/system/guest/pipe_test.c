// Pipes: their ends, their sleeps, and their bytes under load.

#include "files.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/uio.h>

static unsigned char buf[8192];

TEST(the_last_writers_close_ends_the_data)
{
    const struct pipe_ends p = make_pipe();
    CHECK_EQ(read(p.reader, buf, 0), 0);

    const int copy = OK(dup(p.writer));
    OK(close(p.writer));
    const pid_t child = SPAWN(let_others_block(); put_text(copy, "late"); let_others_block());
    OK(close(copy));

    CHECK_STR(get_text(p.reader), "late");
    CHECK_STR(get_text(p.reader), "");
    CHECK_EQ(finish(child), EXITED(0));
}

TEST(a_write_without_readers_raises_sigpipe)
{
    const struct pipe_ends p = make_pipe();
    fill_pipe(p.writer);

    const pid_t blocked = SPAWN(close(p.reader); write(p.writer, "x", 1));
    let_others_block();
    OK(close(p.reader));
    CHECK_EQ(finish(blocked), KILLED_BY(SIGPIPE));

    signal(SIGPIPE, SIG_IGN);
    FAILS(write(p.writer, "x", 1), EPIPE);

    // A write that has put some bytes in reports them.
    static char large[100000];
    const struct pipe_ends q = make_pipe();
    SPAWN(OK(close(q.writer)); let_others_block(); CHECK_EQ(read(q.reader, buf, 1), 1));
    OK(close(q.reader));
    const long written = write(q.writer, large, sizeof(large));
    CHECK(written > 0 && written < (long)sizeof(large));
}

TEST(a_pipe_is_a_fifo_with_no_position)
{
    const struct pipe_ends p = make_pipe();
    struct stat reader, writer, other;
    OK(fstat(p.reader, &reader));
    OK(fstat(p.writer, &writer));
    OK(fstat(make_pipe().reader, &other));
    CHECK(S_ISFIFO(reader.st_mode));
    CHECK(reader.st_ino == writer.st_ino && reader.st_ino != other.st_ino);

    FAILS(lseek(p.reader, 0, SEEK_CUR), ESPIPE);
    FAILS(pread(p.reader, buf, 1, 1), ESPIPE);
    FAILS(pwrite(p.writer, buf, 1, 1), ESPIPE);
    FAILS(syscall(SYS_getdents64, p.reader, buf, sizeof(buf)), ENOTDIR);
    FAILS(ioctl(p.reader, TIOCGWINSZ, buf), ENOTTY);
    FAILS(read(p.writer, buf, 1), EBADF);
    FAILS(write(p.reader, buf, 1), EBADF);
}

TEST(pipe2_gives_both_ends_or_neither)
{
    for (int i = 0; i < 100; i++) // enough for a leak to show
        FAILS(pipe(UNMAPPED_ADDRESS), EFAULT);

    int fds[2];
    OK(syscall(SYS_pipe2, fds, O_CLOEXEC));
    CHECK(fds[0] == 3 && fds[1] == 4);
    CHECK_EQ(fcntl(3, F_GETFD) & fcntl(4, F_GETFD), FD_CLOEXEC);
}

// Fills a pipe but for one page, whatever the pipe's size, and gives the bytes it holds then.
static long fill_but_one_page(struct pipe_ends p)
{
    long held = 0;
    OK(fcntl(p.writer, F_SETFL, O_NONBLOCK));
    for (long put; (put = write(p.writer, buf, PIPE_CAPACITY)) > 0;)
        held += put;
    CHECK_EQ(errno, EAGAIN);
    OK(fcntl(p.writer, F_SETFL, 0));

    CHECK_EQ(read(p.reader, buf, PIPE_CAPACITY), PIPE_CAPACITY);
    return held - PIPE_CAPACITY;
}

// Empties a pipe without waiting, and gives the bytes it held.
static long drain(int reader)
{
    long held = 0;
    OK(fcntl(reader, F_SETFL, O_NONBLOCK));
    for (long got; (got = read(reader, buf, sizeof(buf))) > 0;)
        held += got;
    CHECK_EQ(errno, EAGAIN);
    OK(fcntl(reader, F_SETFL, 0));
    return held;
}

TEST(a_nonblocking_write_of_a_page_or_less_goes_in_whole_or_not_at_all)
{
    static const struct {
        int held;          // in the last page
        int first, second; // the lengths of the vectors written; the second may be 0
        int result;        // -1 for EAGAIN
    } cases[] = {
        {0, 5000, 0, PIPE_CAPACITY},  // more than a page puts what fits
        {100, 4000, 0, -1},           // a page or less goes in whole or not at all
        {100, 2000, 2000, -1},        // and the vectors of a writev are one write
        {100, 3996, 0, 3996},         // and whole when it fits
        {PIPE_CAPACITY, 1, 0, -1},    // a full pipe takes nothing
        {PIPE_CAPACITY, 5000, 0, -1}, // of any write
    };

    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
        const struct pipe_ends p = make_pipe();
        fill_but_one_page(p);
        if (cases[i].held)
            CHECK_EQ(write(p.writer, buf, cases[i].held), cases[i].held);

        OK(fcntl(p.writer, F_SETFL, O_NONBLOCK));
        const struct iovec iov[] = {{buf, cases[i].first}, {buf, cases[i].second}};
        const long written = writev(p.writer, iov, cases[i].second ? 2 : 1);
        if (cases[i].result < 0)
            FAILS(written, EAGAIN);
        else
            CHECK_EQ(written, cases[i].result);
        OK(close(p.reader));
        OK(close(p.writer));
    }
}

ZOMEK_TEST(a_nonblocking_write_fills_the_ring_across_vectors)
{
    FAILS(pipe2((int[2]){}, O_NONBLOCK), EINVAL);

    const struct pipe_ends p = make_pipe();
    OK(fcntl(p.writer, F_SETFL, O_NONBLOCK));
    CHECK_EQ(writev(p.writer, (struct iovec[]){{buf, 3000}, {buf, 3000}}, 2), PIPE_CAPACITY);
}

TEST(a_read_does_not_wait_with_data_in_hand_or_when_told_not_to)
{
    const struct pipe_ends p = make_pipe();
    put_text(p.writer, "ab");
    CHECK_EQ(readv(p.reader, (struct iovec[]){{buf, 1}, {buf, 1}, {buf, 1}}, 3), 2);

    OK(fcntl(p.reader, F_SETFL, O_NONBLOCK));
    FAILS(read(p.reader, buf, 1), EAGAIN);
}

static void do_nothing(int signum)
{
    (void)signum;
}

TEST(a_signal_ends_a_blocked_read_or_write_with_what_it_has_moved)
{
    static char large[100000];
    const struct pipe_ends empty = make_pipe(), full = make_pipe(), crowded = make_pipe();
    fill_pipe(full.writer);
    const long held = fill_but_one_page(crowded) + 2000;
    CHECK_EQ(write(crowded.writer, buf, 2000), 2000);
    OK(sigaction(SIGUSR1, &(struct sigaction){.sa_handler = do_nothing}, NULL));

    SPAWN(for (;;) {
        let_others_block();
        kill(getppid(), SIGUSR1);
    });
    FAILS(read(empty.reader, buf, 1), EINTR);
    FAILS(write(full.writer, buf, 1), EINTR);

    // A write that goes in whole or not at all has put nothing in.
    FAILS(write(crowded.writer, buf, 3000), EINTR);
    CHECK_EQ(drain(crowded.reader), held);

    const long written = write(empty.writer, large, sizeof(large));
    CHECK(written > 0 && written < (long)sizeof(large));
    CHECK_EQ(drain(empty.reader), written);
}

// So that a poller's next write of a page or less goes in, and it does not poll round and round.
ZOMEK_TEST(a_pipe_is_writable_when_a_page_goes_in_at_once)
{
    const struct pipe_ends p = make_pipe();
    CHECK_EQ(write(p.writer, buf, 1), 1);
    CHECK_EQ(poll(&(struct pollfd){p.writer, POLLOUT, 0}, 1, 0), 0);

    const pid_t reader = SPAWN(let_others_block(); CHECK_EQ(read(p.reader, buf, 2), 1));
    CHECK_EQ(poll(&(struct pollfd){p.writer, POLLOUT, 0}, 1, 10000), 1);
    CHECK_EQ(finish(reader), EXITED(0));
}

TEST(a_poller_does_not_use_up_a_readers_wake_up)
{
    const struct pipe_ends p = make_pipe();

    const pid_t poller = SPAWN(CHECK_EQ(poll(&(struct pollfd){p.reader, POLLIN, 0}, 1, -1), 1));
    let_others_block();
    const pid_t reader = SPAWN(CHECK_EQ(read(p.reader, buf, 1), 1));
    let_others_block();

    put_text(p.writer, "ab");
    CHECK_EQ(finish(poller), EXITED(0));
    CHECK_EQ(finish(reader), EXITED(0));
}

enum {
    BLOCKING,
    POLLING,
    SELECTING,
    STYLES
};

// Reads or writes once, waiting in the given style. Never gives -1.
static long transfer(int fd, bool writing, size_t size, int style)
{
    for (;;) {
        if (style == POLLING) {
            CHECK_EQ(poll(&(struct pollfd){fd, writing ? POLLOUT : POLLIN, 0}, 1, -1), 1);
        } else if (style == SELECTING) {
            fd_set set;
            FD_ZERO(&set);
            FD_SET(fd, &set);
            CHECK_EQ(select(fd + 1, writing ? NULL : &set, writing ? &set : NULL, NULL, NULL), 1);
        }

        const long moved = writing ? write(fd, buf, size) : read(fd, buf, size);
        if (moved >= 0)
            return moved;
        CHECK_EQ(errno, EAGAIN);
    }
}

static size_t next_size(size_t size)
{
    return (size * 31 + 17) % sizeof(buf) + 1;
}

static unsigned char byte_at(long position)
{
    return position % 251;
}

TEST(a_blocking_write_waits_until_all_is_written)
{
    enum {
        TOTAL = 10000 + 100000
    };
    static unsigned char data[TOTAL];
    for (long i = 0; i < TOTAL; i++)
        data[i] = byte_at(i);
    const struct pipe_ends p = make_pipe();

    const pid_t slow_reader = SPAWN({
        OK(close(p.writer));
        long got = 0;
        for (long n; (n = OK(read(p.reader, buf, sizeof(buf)))); got += n) {
            CHECK(got + n <= TOTAL && !memcmp(buf, data + got, n));
            usleep(2000);
        }
        CHECK_EQ(got, TOTAL);
    });
    OK(close(p.reader));

    CHECK_EQ(write(p.writer, data, 10000), 10000);
    const struct iovec rest[] = {{data + 10000, 60000}, {data + 70000, 40000}};
    CHECK_EQ(writev(p.writer, rest, 2), 100000);
    OK(close(p.writer));
    CHECK_EQ(finish(slow_reader), EXITED(0));
}

// Each writer's records are of its own letter. The bytes of the large write, all 'L', may fall
// between records, but never inside one.
TEST(writes_of_a_page_or_less_are_never_torn)
{
    enum {
        RECORD = 3000,
        RECORDS = 40,
        WRITERS = 3,
        LARGE = 100000
    };
    static char large[LARGE];
    const struct pipe_ends p = make_pipe();
    pid_t writers[WRITERS + 1];

    for (int w = 0; w < WRITERS; w++)
        writers[w] = SPAWN({
            memset(buf, 'a' + w, RECORD);
            const struct iovec halves[] = {{buf, 1000}, {buf + 1000, RECORD - 1000}};
            for (int i = 0; i < RECORDS; i++)
                CHECK_EQ(w ? write(p.writer, buf, RECORD) : writev(p.writer, halves, 2), RECORD);
        });
    writers[WRITERS] = SPAWN({
        memset(large, 'L', LARGE);
        CHECK_EQ(write(p.writer, large, LARGE), LARGE);
    });
    OK(close(p.writer));

    long records[WRITERS] = {}, stray = 0, filled = 0;
    unsigned char letter = 0;
    for (long got; (got = OK(read(p.reader, buf, sizeof(buf))));)
        for (long i = 0; i < got; i++) {
            if (!filled && buf[i] == 'L') {
                stray++;
                continue;
            }
            if (!filled)
                letter = buf[i];
            else if (buf[i] != letter)
                FAIL("a record of '%c' torn after %ld bytes by '%c'", letter, filled, buf[i]);
            if (++filled == RECORD) {
                CHECK(letter >= 'a' && letter < 'a' + WRITERS);
                records[letter - 'a']++;
                filled = 0;
            }
        }

    CHECK_EQ(filled, 0);
    CHECK_EQ(stray, LARGE);
    for (int w = 0; w < WRITERS; w++)
        CHECK_EQ(records[w], RECORDS);
    for (int w = 0; w <= WRITERS; w++)
        CHECK_EQ(finish(writers[w]), EXITED(0));
}

TEST(megabytes_pass_down_a_chain_in_order)
{
    const long total = 4 << 20;
    struct pipe_ends p = make_pipe();

    SPAWN(for (long sent = 0, size = 1; sent < total; size = next_size(size)) {
        for (long i = 0; i < size; i++)
            buf[i] = byte_at(sent + i);
        sent += transfer(p.writer, true, size < total - sent ? size : total - sent, BLOCKING);
    });

    for (int style = 0; style < STYLES; style++) {
        const int from = p.reader;
        OK(close(p.writer));
        p = make_pipe();

        SPAWN(for (long held, size = style + 2; (held = transfer(from, false, size, style));
                   size = next_size(size)) {
            while (held) {
                const long put = transfer(p.writer, true, held, style);
                memmove(buf, buf + put, held -= put);
            }
        });
        OK(close(from));
    }
    OK(close(p.writer));

    long received = 0;
    for (long got; (got = transfer(p.reader, false, sizeof(buf), BLOCKING));)
        for (long i = 0; i < got; i++)
            if (buf[i] != byte_at(received++))
                FAIL("wrong byte at %ld", received - 1);
    CHECK_EQ(received, total);
}

// Writes of more than a page are not atomic, so each byte says by itself who wrote it.
TEST(megabytes_pass_between_many_writers_and_readers)
{
    enum {
        EACH_SIDE = 2 * STYLES,
        QUOTA = 1 << 20
    };
    const struct pipe_ends data = make_pipe(), results = make_pipe();
    long counts[EACH_SIDE] = {};

    for (int id = 0; id < EACH_SIDE; id++) {
        const int style = id % STYLES, flags = style == BLOCKING ? 0 : O_NONBLOCK;

        SPAWN({
            OK(fcntl(data.writer, F_SETFL, flags));
            memset(buf, id, sizeof(buf));
            for (long left = QUOTA, size = id + 1; left; size = next_size(size))
                left -= transfer(data.writer, true, size < left ? size : left, style);
        });
        SPAWN({
            OK(close(data.writer));
            OK(fcntl(data.reader, F_SETFL, flags));
            for (long got, size = id + 1; (got = transfer(data.reader, false, size, style));
                 size = next_size(size))
                while (got--)
                    counts[buf[got]]++;
            CHECK_EQ(write(results.writer, counts, sizeof(counts)), sizeof(counts));
        });
    }
    OK(close(data.writer));
    OK(close(results.writer));

    for (long part[EACH_SIDE]; OK(read(results.reader, part, sizeof(part)));)
        for (int id = 0; id < EACH_SIDE; id++)
            counts[id] += part[id];
    for (int id = 0; id < EACH_SIDE; id++)
        CHECK_EQ(counts[id], QUOTA);
}
