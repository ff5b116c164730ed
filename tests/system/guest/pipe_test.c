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

ZOMEK_TEST(a_write_puts_what_fits_in_one_page)
{
    FAILS(pipe2((int[2]){}, O_NONBLOCK), EINVAL);

    const struct pipe_ends p = make_pipe();
    CHECK_EQ(write(p.writer, buf, 5000), PIPE_CAPACITY);
    CHECK_EQ(read(p.reader, buf, 10), 10);

    // The second vector would block, but the first has gone through and must be reported.
    OK(fcntl(p.writer, F_SETFL, O_NONBLOCK));
    CHECK_EQ(writev(p.writer, (struct iovec[]){{buf, 10}, {buf, 10}}, 2), 10);
    FAILS(write(p.writer, buf, 1), EAGAIN);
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

TEST(a_signal_ends_a_blocked_read_or_write)
{
    const struct pipe_ends empty = make_pipe(), full = make_pipe();
    fill_pipe(full.writer);
    OK(sigaction(SIGUSR1, &(struct sigaction){.sa_handler = do_nothing}, NULL));

    SPAWN(for (;;) {
        let_others_block();
        kill(getppid(), SIGUSR1);
    });
    FAILS(read(empty.reader, buf, 1), EINTR);
    FAILS(write(full.writer, buf, 1), EINTR);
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

// Writes are not atomic, so each byte says by itself who wrote it.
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
