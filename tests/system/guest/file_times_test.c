// File times: what moves a file's modification and change times, and what leaves them.

#include "files.h"

#include <stdio.h>
#include <sys/uio.h>

// Long before any test runs, so that "now" can never be mistaken for it.
#define LONG_AGO 1000000000

// Straight to utimes: for times that fit in 32 bits the C library calls the old utimensat, which
// is not served here.
static void set_times(const char *path, time_t mtime)
{
    OK(syscall(SYS_utimes, path, (long[]){LONG_AGO, 0, mtime, 0}));
}

// Makes the files and directories that are missing (a name that ends in '/' is a directory's),
// sets their times back to long ago, and waits until the clock is well into the second after the
// last change, so that a file clock which lags the system's by a tick has left that second too.
// Gives the second from which every time that has moved must be.
static time_t make_old(const char *const *names)
{
    for (const char *const *name = names; *name; name++) {
        if (access(*name, F_OK) == 0)
            continue;
        if ((*name)[strlen(*name) - 1] == '/')
            OK(mkdir(*name, 0755));
        else
            make_file(*name, "some text");
    }

    time_t last = 0;
    for (const char *const *name = names; *name; name++) {
        set_times(*name, LONG_AGO);
        const time_t ctime = lstat_of(*name).st_ctime;
        last = ctime > last ? ctime : last;
    }

    for (struct timespec now;;) {
        OK(clock_gettime(CLOCK_REALTIME, &now));
        if (now.tv_sec > last + 1 || (now.tv_sec == last + 1 && now.tv_nsec >= 100000000))
            return last + 1;
        nanosleep(&(struct timespec){0, 20000000}, NULL);
    }
}

#define MAKE_OLD(...) make_old((const char *const[]){__VA_ARGS__, NULL})

enum moved {
    NEITHER,
    CTIME,
    BOTH
};

struct expected {
    const char *path;
    enum moved moved;
};

static void check_times(const struct expected *cases, size_t count, time_t since)
{
    for (size_t i = 0; i < count; i++) {
        const struct stat st = lstat_of(cases[i].path);
        if ((st.st_mtime >= since) != (cases[i].moved == BOTH) ||
            (st.st_ctime >= since) != (cases[i].moved != NEITHER))
            FAIL("%s: mtime %lld, ctime %lld, the changes began at %lld", cases[i].path,
                 (long long)st.st_mtime, (long long)st.st_ctime, (long long)since);
    }
}

#define CHECK_TIMES(since, ...)                                       \
    do {                                                              \
        static const struct expected cases_[] = {__VA_ARGS__};        \
        check_times(cases_, sizeof(cases_) / sizeof(*cases_), since); \
    } while (0)

static int open_rw(const char *path)
{
    return OK(open(path, O_RDWR));
}

TEST(changing_a_files_data_or_attributes_moves_its_times)
{
    const time_t since = MAKE_OLD("written", "wrote_nothing", "read", "truncated", "ftruncated",
                                  "same_size", "opened_to_empty", "pwritten", "writev", "chmod",
                                  "fchmod", "chown", "fchown", "utimens", "refused");

    int fd = open_rw("written");
    OK(lseek(fd, 0, SEEK_END));
    put_text(fd, "more");
    OK(close(fd));

    fd = open_rw("wrote_nothing");
    CHECK_EQ(write(fd, "", 0), 0);
    OK(close(fd));

    fd = open_rw("read");
    get_text(fd);
    OK(close(fd));

    OK(truncate("truncated", 4));
    fd = open_rw("ftruncated");
    OK(ftruncate(fd, 100));
    OK(close(fd));
    OK(truncate("same_size", 9));
    OK(close(OK(open("opened_to_empty", O_WRONLY | O_TRUNC))));

    fd = open_rw("pwritten");
    CHECK_EQ(pwrite(fd, "x", 1, 2), 1);
    OK(close(fd));
    fd = open_rw("writev");
    CHECK_EQ(writev(fd, &(struct iovec){"xy", 2}, 1), 2);
    OK(close(fd));

    OK(chmod("chmod", 0600));
    fd = open_rw("fchmod");
    OK(fchmod(fd, 0600));
    OK(close(fd));
    OK(chown("chown", 0, 0));
    fd = open_rw("fchown");
    OK(fchown(fd, -1, -1));
    OK(close(fd));
    set_times("utimens", LONG_AGO + 1);

    fd = OK(open("refused", O_RDONLY));
    FAILS(write(fd, "x", 1), EBADF);
    FAILS(ftruncate(fd, 0), EINVAL);
    OK(close(fd));
    FAILS(open("refused", O_CREAT | O_EXCL | O_WRONLY, 0644), EEXIST);

    CHECK_TIMES(since, {"written", BOTH}, {"wrote_nothing", NEITHER}, {"read", NEITHER},
                {"truncated", BOTH}, {"ftruncated", BOTH}, {"same_size", BOTH},
                {"opened_to_empty", BOTH}, {"pwritten", BOTH}, {"writev", BOTH}, {"chmod", CTIME},
                {"fchmod", CTIME}, {"chown", CTIME}, {"fchown", CTIME}, {"utimens", CTIME},
                {"refused", NEITHER});
    CHECK_EQ(lstat_of("utimens").st_mtime, LONG_AGO + 1);
    CHECK_EQ(lstat_of("refused").st_mtime, LONG_AGO);
}

TEST(adding_removing_or_moving_a_name_moves_the_times_of_its_directory)
{
    OK(mkdir("unlinked", 0755));
    make_file("unlinked/file", "some text");
    OK(link("unlinked/file", "unlinked/other_name"));

    const time_t since = MAKE_OLD("./", "created/", "made/", "removed/", "removed/dir/",
                                  "symlinked/", "linked/", "linked/file", "linked_to/", "unlinked/",
                                  "unlinked/file", "moved_from/", "moved_from/file", "moved_to/",
                                  "renamed/", "renamed/file", "refused/", "refused/file");

    OK(close(OK(open("created/file", O_CREAT | O_WRONLY, 0644))));
    OK(mkdir("made/dir", 0755));
    OK(rmdir("removed/dir"));
    OK(symlink("file", "symlinked/link"));
    OK(link("linked/file", "linked_to/file"));
    OK(unlink("unlinked/other_name"));
    OK(rename("moved_from/file", "moved_to/file"));
    OK(rename("renamed/file", "renamed/new_name"));

    FAILS(open("refused/file", O_CREAT | O_EXCL | O_WRONLY, 0644), EEXIST);
    FAILS(rmdir("refused"), ENOTEMPTY);
    FAILS(mkdir("refused/file", 0755), EEXIST);
    FAILS(rename("refused/none", "refused/new"), ENOENT);
    FAILS(link("refused/file", "refused/file"), EEXIST);

    CHECK_TIMES(since, {"created", BOTH}, {"made", BOTH}, {"removed", BOTH}, {"symlinked", BOTH},
                {"linked", NEITHER}, {"linked/file", CTIME}, {"linked_to", BOTH},
                {"moved_from", BOTH}, {"moved_to", BOTH}, {"moved_to/file", CTIME},
                {"renamed", BOTH}, {"renamed/new_name", CTIME}, {"refused", NEITHER},
                {"refused/file", NEITHER}, {"unlinked", BOTH}, {"unlinked/file", CTIME},
                {".", NEITHER});
}
