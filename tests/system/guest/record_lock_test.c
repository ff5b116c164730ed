// Record locks: fcntl's F_GETLK, F_SETLK and F_SETLKW, between processes.
//
// A process never conflicts with itself, so every lock is looked at from another process.

#include "files.h"
#include "processes.h"

#include <stdint.h>
#include <stdio.h>

// Sets locks through lock and lock_at, then checks them from a forked child, because F_GETLK does
// not report the caller's own locks. seen_by_another asks for one conflict and sends the answer
// back through a pipe; layout_for_another repeats that along the file and returns a string which
// the tests compare. Tests with several live processes use gates and pipes, so that a lock is
// known to be held before anybody runs into it. A child inherits descriptors but no locks, and its
// own locks go when it exits.
#define WHOLE 0, 0 // a start and a length: from 0 to the end, however far it goes

// The layout of struct flock that fcntl64's commands 5, 6 and 7 read, with 32-bit offsets.
struct flock32 {
    // Handed to the kernel by a raw system call, so the order and width of the fields must stay as
    // they are.
    short l_type, l_whence;
    int32_t l_start, l_len;
    int32_t l_pid;
};

enum {
    F_GETLK32 = 5,
    F_SETLK32 = 6
};

static int new_file(const char *path, size_t size)
{
    // O_EXCL makes the test fail if the file is already there. The size matters to ranges counted
    // from SEEK_END.
    const int fd = OK(open(path, O_CREAT | O_EXCL | O_RDWR, 0644));
    OK(ftruncate(fd, size));
    return fd;
}

static int lock_at(int fd, int cmd, short type, short whence, off_t start, off_t len)
{
    // The struct is local, so what F_GETLK writes into it is lost. Use this to set locks or to
    // provoke errors, and call fcntl directly for an answer.
    struct flock fl = {.l_type = type, .l_whence = whence, .l_start = start, .l_len = len};
    return fcntl(fd, cmd, &fl);
}

static int lock(int fd, int cmd, short type, off_t start, off_t len)
{
    return lock_at(fd, cmd, type, SEEK_SET, start, len);
}

// What F_GETLK tells another process about a write lock over the range.
static struct flock seen_by_another(int fd, off_t start, off_t len)
{
    // An exit status is too small for a struct flock, so the answer travels through a pipe. The
    // question is about a write lock because that conflicts with both kinds; a read lock would
    // miss other read locks.
    struct pipe_ends answer = make_pipe();
    const pid_t child = SPAWN({
        struct flock fl = {.l_type = F_WRLCK, .l_whence = SEEK_SET, .l_start = start, .l_len = len};
        OK(fcntl(fd, F_GETLK, &fl));
        CHECK_EQ(write(answer.writer, &fl, sizeof(fl)), sizeof(fl));
    });

    struct flock fl;
    CHECK_EQ(read(answer.reader, &fl, sizeof(fl)), sizeof(fl));
    CHECK_EQ(finish(child), EXITED(0));
    OK(close(answer.reader));
    OK(close(answer.writer));
    return fl;
}

// Every lock on the file that another process would run into, in order: "R5-15 W20-".
static const char *layout_for_another(int fd)
{
    // Static, so the next call overwrites the text that the last one returned.
    static char text[128];
    char *end = text;
    *end = '\0';

    // Relies on F_GETLK giving the lowest conflicting lock. For "W0-10 R50-60" it asks from 0,
    // from 10 and from 60, where the answer F_UNLCK ends the loop.
    for (off_t from = 0;;) {
        const struct flock fl = seen_by_another(fd, from, 0);
        if (fl.l_type == F_UNLCK)
            return text;

        CHECK(fl.l_whence == SEEK_SET && fl.l_start >= from && end < text + 100);
        end += sprintf(end, "%s%c%lld-", end == text ? "" : " ", fl.l_type == F_RDLCK ? 'R' : 'W',
                       (long long)fl.l_start);
        // A length of 0 reaches to the end of any file, so no lock can follow.
        if (!fl.l_len)
            return text;
        // The printed end is the first byte not locked: start 5 and length 10 give "5-15".
        end += sprintf(end, "%lld", (long long)(fl.l_start + fl.l_len));
        from = fl.l_start + fl.l_len;
    }
}

TEST(a_lock_keeps_out_only_the_processes_it_conflicts_with)
{
    const int fd = new_file("file", 100);
    OK(lock(fd, F_SETLK, F_WRLCK, 0, 10));
    OK(lock(fd, F_SETLK, F_RDLCK, 50, 10));

    // Taken before the fork, since getpid in the child would give the child's own id.
    const pid_t parent = getpid();
    // The range from 9 to 29 meets the parent's write lock in byte 9 alone, and that is enough to
    // refuse it. The child's lock from 10 to 50 just fits between the parent's two.
    CHECK_EQ(finish(SPAWN({
                 FAILS(lock(fd, F_SETLK, F_WRLCK, 5, 1), EAGAIN);
                 FAILS(lock(fd, F_SETLK, F_RDLCK, 9, 20), EAGAIN);
                 FAILS(lock(fd, F_SETLK, F_WRLCK, 55, 100), EAGAIN);
                 OK(lock(fd, F_SETLK, F_RDLCK, 55, 1));
                 OK(lock(fd, F_SETLK, F_WRLCK, 10, 40));

                 const struct flock fl = seen_by_another(fd, 5, 1);
                 CHECK_EQ(fl.l_type, F_WRLCK);
                 CHECK_EQ(fl.l_pid, parent);
                 CHECK_EQ(fl.l_start, 0);
                 CHECK_EQ(fl.l_len, 10);

                 // A child holds none of its parent's locks, so it cannot let go of them.
                 OK(lock(fd, F_SETLK, F_UNLCK, WHOLE));
             })),
             EXITED(0));

    // The child's own locks went with it, and its unlocking of the whole file took nothing from
    // the parent.
    CHECK_STR(layout_for_another(fd), "W0-10 R50-60");
}

TEST(readers_share_a_range_that_a_writer_must_wait_for)
{
    const int fd = new_file("file", 10);
    OK(lock(fd, F_SETLK, F_RDLCK, WHOLE));

    // Made before the fork, so that both processes have them.
    struct gate held = new_gate(), done = new_gate();
    const pid_t reader = SPAWN({
        OK(lock(fd, F_SETLK, F_RDLCK, 0, 5));
        open_gate(held);
        wait_at_gate(done);
    });
    // Without this wait the checks below could run before the reader has its lock.
    wait_at_gate(held);

    CHECK_EQ(finish(SPAWN({
                 FAILS(lock(fd, F_SETLK, F_WRLCK, 0, 1), EAGAIN);
                 OK(lock(fd, F_SETLK, F_RDLCK, 0, 1));
             })),
             EXITED(0));

    // The test's own read lock becomes a write lock where the other reader is not in the way.
    OK(lock(fd, F_SETLK, F_UNLCK, 0, 5));
    // From byte 5 to the end nobody else reads, so the read lock is turned into a write lock in
    // place.
    OK(lock(fd, F_SETLK, F_WRLCK, 5, 0));
    // Covers bytes 4 and 5, and the reader still holds byte 4.
    FAILS(lock(fd, F_SETLK, F_WRLCK, 4, 2), EAGAIN);
    const struct flock fl = seen_by_another(fd, 0, 5);
    CHECK_EQ(fl.l_type, F_RDLCK);
    CHECK_EQ(fl.l_pid, reader);

    open_gate(done);
    CHECK_EQ(finish(reader), EXITED(0));
    // Joins the write lock that starts at 5, so the layout shows one lock, not two.
    OK(lock(fd, F_SETLK, F_WRLCK, 0, 5));
    CHECK_STR(layout_for_another(fd), "W0-");
}

TEST(a_process_s_locks_split_and_merge)
{
    // Each layout is the result of all steps so far. In the fourth, a write lock over 30-70
    // swallows R40-60 and joins its neighbours into W0-100. In the sixth, a read lock from 30 on
    // replaces W30-100 and joins R20-30. Neighbours of different types stay apart, as R5-10 and
    // W10-30 do.
    static const struct {
        short type;
        off_t start, len;
        const char *layout;
    } steps[] = {
        {F_WRLCK, 0, 100, "W0-100"},
        {F_UNLCK, 40, 20, "W0-40 W60-100"},
        {F_RDLCK, 40, 20, "W0-40 R40-60 W60-100"},
        {F_WRLCK, 30, 40, "W0-100"},
        {F_RDLCK, 20, 10, "W0-20 R20-30 W30-100"},
        {F_RDLCK, 30, 0, "W0-20 R20-"},
        {F_UNLCK, WHOLE, ""},
        {F_WRLCK, 10, 10, "W10-20"},
        {F_WRLCK, 20, 10, "W10-30"},
        {F_RDLCK, 5, 5, "R5-10 W10-30"},
        {F_UNLCK, 0, 10, "W10-30"},
        {F_WRLCK, 0x7FFFFFFFFFFFFFF0, 0, "W10-30 W9223372036854775792-"},
        {F_UNLCK, 15, 0, "W10-15"},
    };

    // An empty file will do: a lock may cover bytes that do not exist.
    const int fd = new_file("file", 0);
    for (size_t i = 0; i < COUNT(steps); i++) {
        OK(lock(fd, F_SETLK, steps[i].type, steps[i].start, steps[i].len));
        if (strcmp(layout_for_another(fd), steps[i].layout))
            FAIL("step %zu leaves \"%s\"", i, layout_for_another(fd));
    }
}

TEST(a_range_is_counted_from_where_it_says)
{
    // With the position at 10 and the size at 100, SEEK_CUR with -5 starts at 5, and SEEK_END with
    // 5 starts at 105. A negative length covers the bytes before the start, so 20 with -5 gives
    // 15-20.
    static const struct {
        short whence;
        off_t start, len;
        const char *layout;
    } ranges[] = {
        {SEEK_SET, 5, 10, "W5-15"},   {SEEK_CUR, -5, 10, "W5-15"},   {SEEK_CUR, 0, -10, "W0-10"},
        {SEEK_END, -10, 0, "W90-"},   {SEEK_END, 0, -100, "W0-100"}, {SEEK_END, 5, 1, "W105-106"},
        {SEEK_SET, 20, -5, "W15-20"},
    };

    const int fd = new_file("file", 100);
    OK(lseek(fd, 10, SEEK_SET));
    for (size_t i = 0; i < COUNT(ranges); i++) {
        OK(lock_at(fd, F_SETLK, F_WRLCK, ranges[i].whence, ranges[i].start, ranges[i].len));
        if (strcmp(layout_for_another(fd), ranges[i].layout))
            FAIL("range %zu gives \"%s\"", i, layout_for_another(fd));
        // Unlike the steps of the test before, each range is looked at alone, so the last one has
        // to go first.
        OK(lock(fd, F_SETLK, F_UNLCK, WHOLE));
    }
}

TEST(a_bad_request_changes_nothing)
{
    // Three rows would begin at byte -1: directly, as 10 - 11 from the position, and as 5 - 6
    // through a negative length. The last two pass the largest offset, one by adding the file size
    // to the start and the other by its length.
    static const struct {
        int cmd;
        short type, whence;
        off_t start, len;
        int error;
    } requests[] = {
        {F_SETLK, F_WRLCK, 3, WHOLE, EINVAL},
        {F_SETLK, F_WRLCK, SEEK_SET, -1, 1, EINVAL},
        {F_SETLK, F_WRLCK, SEEK_CUR, -11, 5, EINVAL},
        {F_SETLK, F_WRLCK, SEEK_SET, 5, -6, EINVAL},
        {F_SETLK, 7, SEEK_SET, WHOLE, EINVAL},
        {F_SETLKW, -1, SEEK_SET, WHOLE, EINVAL},
        {F_GETLK, F_UNLCK, SEEK_SET, WHOLE, EINVAL},
        {F_GETLK, F_RDLCK, 9, WHOLE, EINVAL},
        {F_SETLK, F_WRLCK, SEEK_END, INT64_MAX, 0, EOVERFLOW},
        {F_SETLK, F_WRLCK, SEEK_SET, INT64_MAX, 2, EOVERFLOW},
    };

    const int fd = new_file("file", 100);
    OK(lseek(fd, 10, SEEK_SET));
    for (size_t i = 0; i < COUNT(requests); i++) {
        const int rc = lock_at(fd, requests[i].cmd, requests[i].type, requests[i].whence,
                               requests[i].start, requests[i].len);
        if (rc != -1 || errno != requests[i].error)
            FAIL("request %zu gave %d, errno %d", i, rc, errno);
    }

    // Here it is the struct itself that cannot be reached, so the error is EFAULT.
    FAILS(fcntl(fd, F_SETLK, UNMAPPED_ADDRESS), EFAULT);
    FAILS(fcntl(fd, F_GETLK, KERNEL_ADDRESS), EFAULT);
    CHECK_STR(layout_for_another(fd), "");
}

TEST(a_lock_needs_the_access_that_it_guards)
{
    static const struct {
        int flags;
        short type;
        int error;
    } cases[] = {
        {O_RDONLY, F_RDLCK, 0},     {O_RDONLY, F_WRLCK, EBADF}, {O_RDONLY, F_UNLCK, 0},
        {O_WRONLY, F_RDLCK, EBADF}, {O_WRONLY, F_WRLCK, 0},     {O_WRONLY, F_UNLCK, 0},
        {O_RDWR, F_RDLCK, 0},       {O_RDWR, F_WRLCK, 0},
    };

    OK(close(new_file("file", 10)));
    for (size_t i = 0; i < COUNT(cases); i++) {
        const int fd = OK(open("file", cases[i].flags));
        const int rc = lock(fd, F_SETLK, cases[i].type, WHOLE);
        // An expected error of 0 means that the call must succeed; errno counts only after a -1.
        if (cases[i].error ? rc != -1 || errno != cases[i].error : rc != 0)
            FAIL("case %zu gave %d, errno %d", i, rc, errno);

        // Only setting a lock asks for access: any descriptor may ask what is in the way.
        struct flock fl = {.l_type = F_WRLCK, .l_whence = SEEK_SET};
        OK(fcntl(fd, F_GETLK, &fl));
        // The lock just set belongs to this process, so nothing is in the way.
        CHECK_EQ(fl.l_type, F_UNLCK);
        // Closing also drops the lock, so the next row starts without one.
        OK(close(fd));
    }
}

TEST(closing_any_descriptor_of_a_file_lets_go_of_its_locks)
{
    const int fd = new_file("file", 10), other = new_file("other", 10);
    // The two differ: again comes from an open of its own, copy is a duplicate of fd. Closing
    // either must drop the locks that were set through fd.
    const int again = OK(open("file", O_RDONLY)), copy = OK(dup(fd));

    OK(lock(fd, F_SETLK, F_WRLCK, WHOLE));
    OK(lock(other, F_SETLK, F_WRLCK, 0, 5));
    OK(close(copy));
    CHECK_STR(layout_for_another(fd), "");

    OK(lock(fd, F_SETLK, F_WRLCK, 0, 5));
    // dup2 closes again before reusing its number. That counts as a close of "file" and leaves the
    // lock on "other" alone.
    OK(dup2(other, again));
    CHECK_STR(layout_for_another(fd), "");
    CHECK_STR(layout_for_another(other), "W0-5");
}

TEST(the_end_of_a_process_lets_go_of_its_locks)
{
    const int fd = new_file("file", 10);
    struct gate held = new_gate();
    const pid_t holder = SPAWN({
        OK(lock(fd, F_SETLK, F_WRLCK, 2, 3));
        open_gate(held);
        pause_forever();
    });
    wait_at_gate(held);

    struct flock fl = {.l_type = F_RDLCK, .l_whence = SEEK_SET};
    // The test holds no lock here, so it can ask for itself without a child.
    OK(fcntl(fd, F_GETLK, &fl));
    CHECK_EQ(fl.l_pid, holder);
    // The lock covers bytes 2, 3 and 4, so this is its last one.
    FAILS(lock(fd, F_SETLK, F_RDLCK, 4, 1), EAGAIN);

    OK(kill(holder, SIGKILL));
    CHECK_EQ(finish(holder), KILLED_BY(SIGKILL));
    OK(lock(fd, F_SETLK, F_WRLCK, WHOLE));
}

// Two readers wait for the test's write lock, and both have their lock once it goes.
TEST(a_release_wakes_every_waiter_that_it_lets_in)
{
    // A second descriptor, there only to be closed later: that close is what releases the lock.
    const int fd = new_file("file", 10), again = OK(open("file", O_RDONLY));
    OK(lock(fd, F_SETLK, F_WRLCK, WHOLE));

    struct pipe_ends got = make_pipe();
    pid_t readers[2];
    for (int i = 0; i < 2; i++) {
        readers[i] = SPAWN({
            OK(lock(fd, F_SETLKW, F_RDLCK, i, 1));
            put_text(got.writer, "x");
            pause_forever();
        });
    }

    let_others_run();
    // An empty pipe now gives EAGAIN at once, which shows that no reader has its lock yet.
    // Blocking is restored afterwards, so that the reads below wait for the readers.
    OK(fcntl(got.reader, F_SETFL, O_NONBLOCK));
    FAILS(read(got.reader, &(char){0}, 1), EAGAIN);
    OK(fcntl(got.reader, F_SETFL, 0));

    OK(close(again));
    for (int i = 0; i < 2; i++)
        CHECK_EQ(read(got.reader, &(char){0}, 1), 1);

    // The readers stay alive after reporting so that their locks can still be seen. Each locked a
    // byte of its own, so the answer must name that very process.
    for (int i = 0; i < 2; i++) {
        const struct flock fl = seen_by_another(fd, i, 1);
        CHECK_EQ(fl.l_type, F_RDLCK);
        CHECK_EQ(fl.l_pid, readers[i]);
        OK(kill(readers[i], SIGKILL));
        CHECK_EQ(finish(readers[i]), KILLED_BY(SIGKILL));
    }
}

// Has to be a real handler: an ignored signal would not interrupt the wait.
static void ignore(int signum)
{
    (void)signum;
}

TEST(a_signal_ends_the_wait_for_a_lock)
{
    const int fd = new_file("file", 10);
    OK(lock(fd, F_SETLK, F_WRLCK, WHOLE));

    // Installed before the fork so that the child inherits it; by default SIGUSR1 would kill the
    // child.
    catch_signal(SIGUSR1, ignore);
    const pid_t waiter = SPAWN({ FAILS(lock(fd, F_SETLKW, F_WRLCK, 5, 1), EINTR); });

    // A signal that lands before the wait begins ends nothing, so it is sent until one has.
    int status;
    // With WNOHANG, 0 means that the child is still running. The loop ends once the child has been
    // reaped and its status filled in.
    while (OK(waitpid(waiter, &status, WNOHANG)) == 0) {
        let_others_run();
        OK(kill(waiter, SIGUSR1));
    }
    CHECK_EQ(status, EXITED(0));
    CHECK_STR(layout_for_another(fd), "W0-");
}

// Each of `count` processes holds a byte and waits for the next one's, so the last to ask would
// wait for itself: that one is refused, and lets go, and then every other has its turn.
static void wait_in_a_ring(int count)
{
    const int fd = new_file("file", 10);
    // Everyone must hold a byte before anyone asks for the next. Otherwise an early member could
    // finish without waiting, and no ring would form.
    struct gate held = new_gate(), go = new_gate();
    // Sets the limit for count: at most 3.
    pid_t members[3];

    for (int i = 0; i < count; i++) {
        // With three members, 0 waits for 1, 1 for 2 and 2 for 0.
        members[i] = SPAWN({
            OK(lock(fd, F_SETLK, F_WRLCK, i, 1));
            open_gate(held);
            wait_at_gate(go);
            if (lock(fd, F_SETLKW, F_WRLCK, (i + 1) % count, 1) < 0) {
                CHECK_EQ(errno, EDEADLK);
                // Status 2 marks the refused member. Its exit frees its byte, which lets in the
                // neighbour waiting for it, and so on round the ring.
                _exit(2);
            }
        });
    }

    for (int i = 0; i < count; i++)
        wait_at_gate(held);
    for (int i = 0; i < count; i++)
        open_gate(go);

    int refused = 0;
    for (int i = 0; i < count; i++) {
        const int status = finish(members[i]);
        CHECK(status == EXITED(0) || status == EXITED(2));
        refused += status == EXITED(2);
    }
    // Which member is refused depends on who asks last, so only the number is checked.
    CHECK_EQ(refused, 1);
}

TEST(two_processes_that_would_wait_for_each_other_are_refused)
{
    wait_in_a_ring(2);
}

TEST(three_processes_that_would_wait_in_a_ring_are_refused)
{
    // Here the loop closes only through a third process, so looking at the direct holder alone
    // would not find it.
    wait_in_a_ring(3);
}

TEST(the_32_bit_form_describes_the_same_locks)
{
    const int fd = new_file("file", 10);
    const pid_t parent = getpid();

    struct flock32 fl = {.l_type = F_WRLCK, .l_whence = SEEK_SET, .l_start = 5, .l_len = 10};
    OK(syscall(SYS_fcntl64, fd, F_SETLK32, &fl));
    CHECK_STR(layout_for_another(fd), "W5-15");
    // Starts at 4 GiB, which no 32-bit field can hold.
    OK(lock(fd, F_SETLK, F_RDLCK, 0x100000000, 1));

    // The first probe asks for a read lock, so it meets only the write lock at 5. The second asks
    // for a write lock from 15 on and meets the lock at 4 GiB, whose start cannot be reported:
    // EOVERFLOW, not a shortened number.
    CHECK_EQ(finish(SPAWN({
                 struct flock32 probe = {.l_type = F_RDLCK, .l_whence = SEEK_SET};
                 OK(syscall(SYS_fcntl64, fd, F_GETLK32, &probe));
                 CHECK_EQ(probe.l_pid, parent);
                 CHECK_EQ(probe.l_start, 5);
                 CHECK_EQ(probe.l_len, 10);

                 probe = (struct flock32){.l_type = F_WRLCK, .l_whence = SEEK_SET, .l_start = 15};
                 FAILS(syscall(SYS_fcntl64, fd, F_GETLK32, &probe), EOVERFLOW);
             })),
             EXITED(0));
}

// The ramdisk cannot be written, so only read locks can be had there.
ZOMEK_TEST(a_file_of_the_ramdisk_takes_read_locks)
{
    const int fd = OK(open("/initrd/bin/record_lock_test", O_RDONLY));
    OK(lock(fd, F_SETLK, F_RDLCK, 0, 10));
    // The descriptor is open for reading only, and a write lock needs write access.
    FAILS(lock(fd, F_SETLK, F_WRLCK, 0, 10), EBADF);
    CHECK_STR(layout_for_another(fd), "R0-10");
}

// A lock of an open file is refused as unknown, not granted without effect.
ZOMEK_TEST(locks_of_an_open_file_are_refused)
{
    enum {
        F_OFD_GETLK_ = 36,
        F_OFD_SETLK_ = 37,
        F_OFD_SETLKW_ = 38
    };
    const int fd = new_file("file", 100);
    // The three command numbers are consecutive. The struct is made anew each time with l_pid 0,
    // as these commands demand on Linux, so the refusal concerns the command and not its argument.
    for (int cmd = F_OFD_GETLK_; cmd <= F_OFD_SETLKW_; cmd++) {
        struct flock fl = {.l_type = F_WRLCK, .l_whence = SEEK_SET};
        FAILS(fcntl(fd, cmd, &fl), EINVAL);
    }
}
