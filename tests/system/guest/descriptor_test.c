// The system calls that take a descriptor: duplication, flags, reading, writing and listing.

#include "files.h"

#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/uio.h>

// Makes descriptor calls on small files in the current directory and checks results, errno,
// positions and file contents. Cases that name exact numbers count on 0 to 2 being taken at the
// start, so the first file opened gets 3. The buffer here is scratch space shared by the cases,
// and zero until something is read into it. One case runs a copy of this binary, where a
// constructor takes over before main() when an environment variable is set.
static char big[30000];

static int open_new(const char *path, const char *text, int flags)
{
    make_file(path, text);
    return OK(open(path, flags));
}

TEST(every_call_reports_a_bad_descriptor)
{
    char out[128];
    const long buf = (long)out, vec = (long)&(struct iovec){out, 1};
    // Each row is a call number and the arguments that follow the descriptor; those left out are
    // zero. {SYS_dup2, 5} with 9 becomes dup2(9, 5).
    const long calls[][5] = {
        {SYS_close},
        {SYS_read, buf, 1},
        {SYS_write, buf, 1},
        {SYS_pread64, buf, 1},
        {SYS_pwrite64, buf, 1},
        {SYS_readv, vec, 1},
        {SYS_writev, vec, 1},
        {SYS_lseek},
        {SYS__llseek, 0, 0, buf},
        {SYS_ioctl, TIOCGWINSZ, buf},
        {SYS_getdents64, buf, sizeof(out)},
        {SYS_fstat64, buf},
        {SYS_ftruncate64},
        {SYS_fchmod, 0644},
        {SYS_fchown32},
        {SYS_fsync},
        {SYS_fdatasync},
        {SYS_syncfs},
        {SYS_dup},
        {SYS_dup2, 5},
        {SYS_dup3, 5},
        {SYS_fcntl64, F_GETFD},
    };
    const int bad[] = {9, MAX_DESCRIPTORS, -1, 0x40000000};

    for (size_t i = 0; i < sizeof(calls) / sizeof(*calls); i++) {
        for (size_t j = 0; j < sizeof(bad) / sizeof(*bad); j++) {
            const long *c = calls[i];
            if (syscall(c[0], bad[j], c[1], c[2], c[3], c[4]) != -1 || errno != EBADF)
                FAIL("call %ld on descriptor %d gave errno %d", c[0], bad[j], errno);
        }
    }
}

TEST(the_access_mode_binds_every_way_of_reading_and_writing)
{
    const int reader = open_new("file", "text", O_RDONLY);
    const int writer = OK(open("file", O_WRONLY));
    const int dir = OK(open(".", O_RDONLY));
    const struct iovec vec = {big, 1};

    FAILS(write(reader, big, 1), EBADF);
    FAILS(pwrite(reader, big, 1, 0), EBADF);
    FAILS(writev(reader, &vec, 1), EBADF);
    FAILS(writev(dir, &vec, 1), EBADF);
    FAILS(ftruncate(reader, 0), EINVAL);
    FAILS(ftruncate(writer, -1), EINVAL);

    FAILS(read(writer, big, 1), EBADF);
    FAILS(pread(writer, big, 1, 0), EBADF);
    FAILS(readv(writer, &vec, 1), EBADF);

    // F_SETFL succeeds but leaves the access mode alone, so the reader still cannot write.
    OK(fcntl(reader, F_SETFL, O_RDWR));
    FAILS(write(reader, big, 1), EBADF);
    CHECK_STR(get_text(reader), "text");

    OK(fsync(writer));
    OK(fdatasync(writer));
    OK(syncfs(writer));
    OK(syscall(SYS_sync));
}

TEST(duplicates_take_the_lowest_slot_and_no_flags)
{
    const int fd = open_new("a", "first", O_RDONLY | O_CLOEXEC);
    const int other = open_new("b", "second", O_RDONLY);
    CHECK_EQ(fd, 3);
    CHECK_EQ(fcntl(fd, F_GETFD), FD_CLOEXEC);

    // Slots 3 and 4 are taken, so 5 is the lowest free one; the copy does not inherit
    // close-on-exec.
    CHECK_EQ(dup(fd), 5);
    CHECK_EQ(fcntl(5, F_GETFD), 0);
    CHECK_EQ(fcntl(fd, F_DUPFD, 10), 10);
    CHECK_EQ(syscall(SYS_fcntl64, other, F_DUPFD_CLOEXEC, 10), 11);
    CHECK_EQ(fcntl(11, F_GETFD), FD_CLOEXEC);
    OK(fcntl(11, F_SETFD, 0));
    CHECK_EQ(fcntl(11, F_GETFD), 0);
    FAILS(fcntl(fd, F_DUPFD, -1), EINVAL);

    // Slot 4 now stands for "a", and keeps it open after 3 is closed. File "b" lives on in 11,
    // from which the last dup3 brings it back into slot 3.
    CHECK_EQ(dup2(fd, other), other);
    OK(close(fd));
    CHECK_STR(get_text(other), "first");

    FAILS(dup2(fd, 11), EBADF);
    CHECK_EQ(syscall(SYS_dup3, 11, fd, 0), fd);
    CHECK_STR(get_text(fd), "second");
}

TEST(a_descriptor_duplicated_onto_itself_stays_as_it_was)
{
    const int fd = open_new("file", "text", O_RDONLY | O_CLOEXEC);
    CHECK_EQ(dup2(fd, fd), fd);
    CHECK_EQ(fcntl(fd, F_GETFD), FD_CLOEXEC);
    CHECK_STR(get_text(fd), "text");
    FAILS(syscall(SYS_dup3, fd, fd, 0), EINVAL);

    const int closed[] = {9, MAX_DESCRIPTORS, -1};
    for (size_t i = 0; i < sizeof(closed) / sizeof(*closed); i++) {
        FAILS(dup2(closed[i], closed[i]), EBADF);
        // dup3 refuses equal numbers before it asks whether they are open; dup2 asks, and gives
        // EBADF.
        FAILS(syscall(SYS_dup3, closed[i], closed[i], 0), EINVAL);
    }
}

static void check_commands_refused(const int *commands, size_t count)
{
    const int fd = open_new("file", "text", O_RDWR);
    // Commands that take a pointer get valid memory, so that an EFAULT cannot stand in the way of
    // the EINVAL.
    long arg[4] = {0};
    for (size_t i = 0; i < count; i++)
        if (syscall(SYS_fcntl64, fd, commands[i], arg) != -1 || errno != EINVAL)
            FAIL("fcntl command %d was not refused with EINVAL", commands[i]);
}

TEST(fcntl_refuses_a_command_that_nobody_knows)
{
    const int unknown[] = {-1, F_CANCELLK, 5000, 0x7FFFFFFF};
    check_commands_refused(unknown, sizeof(unknown) / sizeof(*unknown));
}

ZOMEK_TEST(fcntl_refuses_the_commands_it_does_not_carry_out)
{
    const int missing[] = {
        F_SETOWN,      F_GETOWN,           F_SETSIG,           F_GETSIG,    F_SETOWN_EX,
        F_GETOWN_EX,   F_GETOWNER_UIDS,    F_SETLEASE,         F_GETLEASE,  F_NOTIFY,
        F_SETPIPE_SZ,  F_GETPIPE_SZ,       F_ADD_SEALS,        F_GET_SEALS, F_GET_RW_HINT,
        F_SET_RW_HINT, F_GET_FILE_RW_HINT, F_SET_FILE_RW_HINT,
    };
    check_commands_refused(missing, sizeof(missing) / sizeof(*missing));
}

TEST(status_flags_change_how_a_file_is_written)
{
    const int fd = open_new("file", "abc", O_WRONLY);

    // The position is still 0, so only O_APPEND can put "d" behind "abc". With the flag cleared
    // and the position back at 0, "A" replaces the first byte.
    OK(fcntl(fd, F_SETFL, O_APPEND | O_NONBLOCK));
    CHECK_EQ(fcntl(fd, F_GETFL) & ~O_LARGEFILE, O_WRONLY | O_APPEND | O_NONBLOCK);
    put_text(fd, "d");

    OK(fcntl(fd, F_SETFL, 0));
    OK(lseek(fd, 0, SEEK_SET));
    put_text(fd, "A");
    CHECK_STR(text_of("file"), "Abcd");

    OK(fcntl(fd, F_SETLK, &(struct flock){.l_type = F_WRLCK}));
}

ZOMEK_TEST(there_are_sixteen_descriptors)
{
    const int fd = open_new("file", "text", O_RDONLY);
    for (int next = fd + 1; next < MAX_DESCRIPTORS; next++)
        CHECK_EQ(dup(fd), next);

    // An open that finds no slot must not leave a new file behind, as the next line checks.
    FAILS(open("new", O_CREAT | O_WRONLY, 0644), EMFILE);
    FAILS(access("new", F_OK), ENOENT);
    FAILS(dup(fd), EMFILE);

    // With 7 the only free slot, a search from 8 finds nothing and a pipe, which needs two, cannot
    // be made. That dup() then gets 7 shows that the failed pipe kept no slot.
    OK(close(7));
    FAILS(fcntl(fd, F_DUPFD, 8), EMFILE);
    FAILS(pipe((int[2]){}), EMFILE);
    CHECK_EQ(dup(fd), 7);

    FAILS(fcntl(fd, F_DUPFD, MAX_DESCRIPTORS), EINVAL);
    FAILS(dup2(fd, MAX_DESCRIPTORS), EBADF);
    FAILS(syscall(SYS_dup3, fd, 7, O_CLOEXEC), ENOSYS);
    FAILS(fcntl(fd, F_SETFL, O_DIRECT), EINVAL);
}

TEST(duplicates_share_one_position_and_keep_their_own_flags)
{
    const int fd = open_new("file", "", O_RDWR);
    const int copies[] = {OK(dup(fd)), OK(fcntl(fd, F_DUPFD, 10)), OK(dup2(fd, 12)),
                          OK(syscall(SYS_dup3, fd, 13, 0))};

    put_text(fd, "a");
    // Each write starts where the last one ended, whichever descriptor made it; separate positions
    // would overwrite the "a".
    for (int i = 0; i < 4; i++)
        put_text(copies[i], (const char[]){'b' + i, '\0'});
    CHECK_STR(text_of("file"), "abcde");

    CHECK_EQ(lseek(copies[3], 1, SEEK_SET), 1);
    CHECK_EQ(lseek(fd, 0, SEEK_CUR), 1);
    OK(fcntl(copies[1], F_SETFD, FD_CLOEXEC));
    CHECK_EQ(fcntl(copies[2], F_GETFD), 0);

    OK(close(fd));
    CHECK_STR(get_text(copies[0]), "bcde");
    CHECK_EQ(lseek(copies[2], 0, SEEK_CUR), 5);
    CHECK_EQ(pread(copies[2], big, 2, 0), 2);
    CHECK_EQ(lseek(copies[2], 0, SEEK_CUR), 5);
}

TEST(a_child_writes_on_where_its_parent_stopped)
{
    const int fd = open_new("file", "", O_WRONLY);
    put_text(fd, "parent ");
    CHECK_EQ(finish(SPAWN(put_text(fd, "child "))), EXITED(0));

    // The vfork child runs in the parent's memory while the parent waits, so it does no more than
    // write and _exit.
    const pid_t borrower = OK(vfork());
    if (borrower == 0) {
        write(fd, "vfork ", 6);
        _exit(0);
    }
    CHECK_EQ(finish(borrower), EXITED(0));

    put_text(fd, "parent");
    CHECK_STR(text_of("file"), "parent child vfork parent");
}

TEST(a_duplicated_directory_lists_on_where_the_other_stopped)
{
    make_file("f", "");
    const int dir = OK(open(".", O_RDONLY | O_DIRECTORY));
    const int copy = OK(dup(dir));

    int seen[128] = {}, count = 0;
    // Entries are taken in turn through the two descriptors. With a position each, names would
    // come twice; with one, ".", ".." and "f" come once each.
    for (const char *name; *(name = next_name(count % 2 ? copy : dir)); count++)
        seen[(int)name[0]]++;
    CHECK_EQ(count, 3);
    CHECK(seen['.'] == 2 && seen['f'] == 1);

    OK(lseek(copy, 0, SEEK_SET));
    CHECK(*next_name(dir));
    FAILS(read(copy, big, 1), EISDIR);
}

TEST(positions_have_64_bits)
{
    const int fd = open_new("file", "abcdef", O_RDWR);
    char text[4] = {};

    CHECK_EQ(syscall(SYS_lseek, fd, -2, SEEK_END), 4);
    CHECK_EQ(syscall(SYS_lseek, fd, -1, SEEK_CUR), 3);
    FAILS(lseek(fd, 0, 77), EINVAL);

    // Offset 0x100000001 lies just past 4 GiB; cut to 32 bits it would be 1. Three bytes there
    // make the file end at 0x100000004.
    CHECK_EQ(pwrite(fd, "far", 3, 0x100000001), 3);
    CHECK_EQ(pread(fd, text, 3, 0x100000001), 3);
    CHECK_STR(text, "far");
    FAILS(pread(fd, text, 3, -1), EINVAL);
    FAILS(pwrite(fd, text, 3, -1), EINVAL);
    CHECK_EQ(lseek(fd, 0, SEEK_CUR), 3);

    CHECK_EQ(lseek(fd, 0, SEEK_END), 0x100000004);
    // The old call returns the position in a signed 32-bit long, so 0x7FFFFFFF is the last one
    // that it can report.
    FAILS(syscall(SYS_lseek, fd, 0, SEEK_CUR), EOVERFLOW);
    CHECK_EQ(syscall(SYS_lseek, fd, 0x7FFFFFFF, SEEK_SET), 0x7FFFFFFF);
    FAILS(syscall(SYS_lseek, fd, 1, SEEK_CUR), EOVERFLOW);
    FAILS(syscall(SYS__llseek, fd, 0, 0, UNMAPPED_ADDRESS, SEEK_SET), EFAULT);
}

TEST(vectors_are_gathered_and_scattered)
{
    const int fd = open_new("file", "", O_RDWR);
    char a[3] = {}, b[8] = {};

    CHECK_EQ(writev(fd, (struct iovec[]){{"one", 3}, {NULL, 0}, {"two", 3}}, 3), 6);
    OK(lseek(fd, 0, SEEK_SET));
    // Six bytes fill the vectors in order: "on" into a, "etwo" into the first four of b's seven,
    // nothing into big. The spare last byte of a and b ends the string.
    CHECK_EQ(readv(fd, (struct iovec[]){{a, 2}, {NULL, 0}, {b, 7}, {big, 9}}, 4), 6);
    CHECK_STR(a, "on");
    CHECK_STR(b, "etwo");

    FAILS(readv(fd, &(struct iovec){a, 1}, -1), EINVAL);
    FAILS(readv(fd, UNMAPPED_ADDRESS, 1), EFAULT);
    // The second length is negative as a signed number, which fails the whole call although the
    // first vector is good.
    FAILS(writev(fd, (struct iovec[]){{big, 1}, {big, 0xFFFFFFFF}}, 2), EINVAL);
}

TEST(a_bad_buffer_is_an_error_unless_bytes_have_moved)
{
    const int fd = open_new("file", "abcdefgh", O_RDWR);
    const struct iovec vecs[] = {{big, 2}, {UNMAPPED_ADDRESS, 2}};

    FAILS(read(fd, UNMAPPED_ADDRESS, 1), EFAULT);
    FAILS(read(fd, KERNEL_ADDRESS, 1), EFAULT);
    FAILS(write(fd, KERNEL_ADDRESS, 1), EFAULT);
    FAILS(writev(fd, vecs + 1, 1), EFAULT);
    CHECK_STR(text_of("file"), "abcdefgh");

    OK(lseek(fd, 0, SEEK_SET));
    // The first vector moves two bytes before the bad one is met, so the count wins over EFAULT.
    // big now holds "ab", which the writev() below appends.
    CHECK_EQ(readv(fd, vecs, 2), 2);
    OK(lseek(fd, 0, SEEK_END));
    CHECK_EQ(writev(fd, vecs, 2), 2);
    CHECK_STR(text_of("file"), "abcdefghab");
}

TEST(a_read_that_cannot_hand_its_bytes_over_moves_no_position)
{
    const int fd = open_new("file", "abcdefgh", O_RDWR);
    FAILS(read(fd, UNMAPPED_ADDRESS, 4), EFAULT);
    FAILS(readv(fd, &(struct iovec){UNMAPPED_ADDRESS, 4}, 1), EFAULT);
    FAILS(write(fd, UNMAPPED_ADDRESS, 4), EFAULT);
    CHECK_EQ(lseek(fd, 0, SEEK_CUR), 0);

    CHECK_EQ(readv(fd, (struct iovec[]){{big, 2}, {UNMAPPED_ADDRESS, 2}}, 2), 2);
    CHECK_EQ(lseek(fd, 0, SEEK_CUR), 2);
    CHECK_STR(get_text(fd), "cdefgh");

    // The same holds for the file this program was started from: the four bytes read after the
    // failure must be its very first.
    const int program = OK(open(program_invocation_name, O_RDONLY));
    FAILS(read(program, UNMAPPED_ADDRESS, 100), EFAULT);
    CHECK_EQ(lseek(program, 0, SEEK_CUR), 0);
    CHECK_EQ(read(program, big, 4), 4);
    CHECK(!memcmp(big, "\177ELF", 4));
}

// A buffer whose last page is gone takes what fits before it, a copy buffer's worth at a time.
TEST(a_long_read_stops_where_its_buffer_ends)
{
    enum {
        PAGE = 4096
    };
    // Mapping four pages and unmapping the last makes sure that a hole follows the third. The file
    // gets 30000 bytes, more than the 16384 asked for, so it is the buffer that ends the read at
    // 12288.
    char *area = mmap(NULL, 4 * PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    CHECK(area != MAP_FAILED);
    OK(munmap(area + 3 * PAGE, PAGE));

    const int fd = open_new("file", "", O_RDWR);
    CHECK_EQ(write(fd, big, sizeof(big)), sizeof(big));
    OK(lseek(fd, 0, SEEK_SET));
    CHECK_EQ(read(fd, area, 4 * PAGE), 3 * PAGE);
    CHECK_EQ(lseek(fd, 0, SEEK_CUR), 3 * PAGE);
    CHECK_EQ(write(fd, area, 4 * PAGE), 3 * PAGE);
    CHECK_EQ(lseek(fd, 0, SEEK_CUR), 6 * PAGE);
}

TEST(a_file_is_read_and_written_whole)
{
    static char data[100000], back[sizeof(data)];
    // A period of 23 divides no power of two, so a block read from the wrong place would not
    // match.
    for (size_t i = 0; i < sizeof(data); i++)
        data[i] = 'a' + i % 23;

    const int fd = open_new("file", "", O_RDWR);
    CHECK_EQ(write(fd, data, sizeof(data)), sizeof(data));
    CHECK_EQ(pread(fd, back, sizeof(back), 0), sizeof(back));
    CHECK(!memcmp(back, data, sizeof(data)));

    // The file grows to 120000 bytes, while the position stays at 100000 after the first write.
    // The next read thus gets the last 20000, which are data from 10000 on.
    CHECK_EQ(pwrite(fd, data, 30000, 90000), 30000);
    CHECK_EQ(read(fd, back, sizeof(back)), 20000);
    CHECK(!memcmp(back, data + 10000, 20000));

    const struct iovec vecs[] = {{big, 5}, {data, 20000}, {big, 5}};
    OK(lseek(fd, 0, SEEK_SET));
    CHECK_EQ(writev(fd, vecs, 3), 20010);
    OK(lseek(fd, 0, SEEK_SET));
    CHECK_EQ(readv(fd, vecs, 3), 20010);

    static char program[1 << 20];
    struct stat st;
    const int from = OK(open(program_invocation_name, O_RDONLY));
    OK(fstat(from, &st));
    CHECK(st.st_size > 20010 && st.st_size < (off_t)sizeof(program));
    CHECK_EQ(readv(from, vecs, 3), 20010);
    OK(lseek(from, 0, SEEK_SET));
    CHECK_EQ(read(from, program, sizeof(program)), st.st_size);
    CHECK_EQ(read(from, program, sizeof(program)), 0);
}

// Escape sequences that change nothing, so that the console's log stays readable.
static const char *no_ops(size_t size)
{
    static char text[100000];
    CHECK(size <= sizeof(text));
    // Repeats the four bytes of one sequence, so a size that is a multiple of 4 ends on a whole
    // one. No terminator is added.
    for (size_t i = 0; i < size; i++)
        text[i] = "\033[0m"[i % 4];
    return text;
}

TEST(the_console_is_written_whole)
{
    CHECK_EQ(write(STDOUT_FILENO, no_ops(100000), 100000), 100000);
}

static volatile sig_atomic_t signals;

static void count_signal(int signum)
{
    (void)signum;
    signals++;
}

TEST(a_signal_ends_a_console_write_with_the_count_so_far)
{
    enum {
        SIZE = 100000
    };
    const char *text = no_ops(SIZE);
    // Without SA_RESTART, an interrupted write comes back to the caller instead of starting over.
    OK(sigaction(SIGUSR1, &(struct sigaction){.sa_handler = count_signal}, NULL));
    const pid_t parent = getpid();
    const pid_t sender = SPAWN(for (;;) {
        usleep(2000);
        kill(parent, SIGUSR1);
    });

    // A signal may come during the last piece, or before the first, so it may take a few tries.
    ssize_t written = SIZE;
    for (int tries = 0; tries < 20 && (written == SIZE || written < 0); tries++) {
        const int before = signals;
        written = write(STDOUT_FILENO, text, SIZE);
        if (written != SIZE)
            CHECK(signals > before);
        if (written < 0)
            CHECK_EQ(errno, EINTR);
    }
    OK(kill(sender, SIGKILL));
    CHECK(written > 0 && written < SIZE);
}

ZOMEK_TEST(a_call_takes_512_vectors_at_most)
{
    const int fd = open_new("file", "", O_RDWR);
    static struct iovec many[513];
    CHECK_EQ(writev(fd, many, 512), 0);
    FAILS(writev(fd, many, 513), EINVAL);
    FAILS(writev(fd, many, 0), EINVAL);
    // Each length fits, but the sum is 0x80000000, one more than a signed 32-bit count can hold.
    FAILS(writev(fd, (struct iovec[]){{big, 0x7FFFFFFF}, {big, 1}}, 2), EINVAL);
}

TEST(a_listing_goes_on_where_a_small_buffer_ended_it)
{
    make_file("f", "");
    OK(mkdir("d", 0755));
    OK(symlink("f", "l"));
    const int dir = OK(open(".", O_RDONLY | O_DIRECTORY));

    // Too small for even the entry ".", which takes 22 bytes by the length checked below.
    FAILS(syscall(SYS_getdents64, dir, big, 20), EINVAL);
    FAILS(syscall(SYS_getdents64, dir, KERNEL_ADDRESS, 100), EFAULT);
    FAILS(syscall(SYS_getdents64, OK(open("f", O_RDONLY)), big, 100), ENOTDIR);

    int seen[128] = {};
    // Fifty bytes hold two of these entries but not three, so the listing takes several calls,
    // each going on where the last one ended.
    for (long size; (size = OK(syscall(SYS_getdents64, dir, big, 50)));) {
        for (const char *at = big; at < big + size;) {
            const struct dirent *entry = (const struct dirent *)at;
            const struct stat st = lstat_of(entry->d_name);

            CHECK_EQ(entry->d_ino, st.st_ino);
            CHECK_EQ(entry->d_type, IFTODT(st.st_mode));
            if (!on_linux())
                CHECK_EQ(entry->d_reclen, 21 + strlen(entry->d_name));

            seen[(int)entry->d_name[0]]++;
            at += entry->d_reclen;
        }
    }
    CHECK(seen['.'] == 2 && seen['f'] == 1 && seen['d'] == 1 && seen['l'] == 1);
}

// As the program of the case below: reports which of two descriptors it got, then waits.
__attribute__((constructor)) static void act_as_running_program(void)
{
    // This runs before main() each time the binary starts, and steps aside unless the variable is
    // set.
    if (!getenv("JUST_RUN"))
        return;

    dprintf(STDOUT_FILENO, "%d %d", fcntl(10, F_GETFD), fcntl(11, F_GETFD));
    // Blocks until the parent writes, which keeps the program running; the one byte read makes the
    // exit status 1.
    _exit(read(STDIN_FILENO, big, 1));
}

TEST(a_file_is_written_or_run_but_not_both)
{
    char *const argv[] = {"program", NULL}, *const envp[] = {"JUST_RUN=1", NULL};
    const int from = OK(open(program_invocation_name, O_RDONLY));
    const int to = OK(open("program", O_CREAT | O_WRONLY, 0755));
    for (long size; (size = OK(read(from, big, MAX_TRANSFER)));)
        CHECK_EQ(write(to, big, size), size);

    // The copy keeps the file open for writing after the first descriptor is closed, so execve()
    // must still refuse it.
    const int copy = OK(dup(to));
    OK(close(to));
    FAILS(execve("program", argv, envp), ETXTBSY);
    OK(close(copy));

    const struct pipe_ends in = make_pipe(), out = make_pipe();
    const pid_t child = SPAWN({
        OK(dup2(in.reader, STDIN_FILENO));
        OK(dup2(out.writer, STDOUT_FILENO));
        CHECK_EQ(fcntl(from, F_DUPFD, 10), 10);
        CHECK_EQ(fcntl(from, F_DUPFD_CLOEXEC, 10), 11);
        OK(execve("program", argv, envp));
    });
    OK(close(out.writer));
    // Slot 10 came through execve() with no flags, and 11, marked close-on-exec, is gone.
    CHECK_STR(get_text(out.reader), "0 -1");

    // The child is still waiting for its byte, so the file counts as running: writing is refused,
    // reading is not. Once the child has ended, the same truncate() goes through.
    FAILS(open("program", O_WRONLY), ETXTBSY);
    FAILS(truncate("program", 0), ETXTBSY);
    OK(open("program", O_RDONLY));

    put_text(in.writer, "x");
    CHECK_EQ(finish(child), EXITED(1));
    OK(truncate("program", 0));
}
