// Programs that take all there is: processes, memory, the copies that fork promised and the blocks
// of mapped files. Each one gets an errno or dies, nothing written before is lost, and the harness
// checks that all the memory comes back. Run on a small machine, so that the end comes soon.

#include "files.h"

#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/wait.h>

enum {
    PAGE = 4096,
    MMAP_BEGIN = 0x40000000,
    RW = PROT_READ | PROT_WRITE,
};

// Takes all memory, and gives the break that holds it. What this process writes from then on must
// be its own already, so its stack and errno are written first.
static char *exhaust_memory(void)
{
    volatile char stack[4 * PAGE];
    for (size_t i = 0; i < sizeof(stack); i += PAGE / 2)
        stack[i] = 0;
    errno = 0;

    return (char *)syscall(SYS_brk, MMAP_BEGIN - PAGE);
}

static void give_back(char **end, long pages)
{
    *end -= pages * PAGE;
    syscall(SYS_brk, *end);
}

// Every process forks until it cannot, and then reports why and waits to be killed. Most end as
// orphans, which keep this directory unless they leave it, and which process 1 collects: after the
// case when that is the harness, or else in its own time, which the case waits for.
ZOMEK_TEST(a_fork_bomb_runs_out_and_leaves_the_rest_as_it_was)
{
    make_file("precious", "kept");
    int report[2];
    OK(pipe(report));

    // The report lands in a page that the bomb shares rather than copies: with no memory left,
    // the kernel could not make this process a copy of one to write it into.
    make_file("report", "");
    const int fd = OK(open("report", O_RDWR));
    OK(ftruncate(fd, PAGE));
    int *const error = mmap(NULL, PAGE, RW, MAP_SHARED, fd, 0);
    CHECK(error != MAP_FAILED);
    *error = 0;

    const pid_t bomb = SPAWN({
        OK(setpgid(0, 0));
        OK(chdir("/"));
        for (;;)
            if (fork() < 0) {
                const int error = errno;
                write(report[1], &error, sizeof(error));
                for (;;)
                    pause();
            }
    });

    CHECK_EQ(read(report[0], error, sizeof(*error)), sizeof(*error));
    CHECK(*error == EAGAIN || *error == ENOMEM);

    OK(kill(-bomb, SIGKILL));
    CHECK_EQ(finish(bomb), KILLED_BY(SIGKILL));
    for (const time_t start = time(NULL); getppid() != 1 && kill(-bomb, 0) == 0; sched_yield())
        CHECK(time(NULL) - start < 30);
    CHECK(getppid() == 1 || errno == ESRCH);
    CHECK_STR(text_of("precious"), "kept");

    pid_t child;
    for (long tries = 0; (child = fork()) < 0; tries++) {
        CHECK(errno == EAGAIN || errno == ENOMEM);
        CHECK(tries < 1000000);
        sched_yield();
    }
    if (child == 0)
        _exit(7);
    CHECK_EQ(finish(child), EXITED(7));
}

// A child that first makes its stack its own, since it may have to run with no memory left, and
// then waits until go() lets it act.
struct standby {
    pid_t pid;
    int go;
};

static struct standby stand_by(void (*act)(void))
{
    int ready[2], go[2];
    OK(pipe(ready));
    OK(pipe(go));

    const pid_t pid = SPAWN({
        volatile char stack[4 * PAGE];
        for (size_t i = 0; i < sizeof(stack); i += PAGE / 2)
            stack[i] = 0;
        OK(write(ready[1], "", 1));
        CHECK_EQ(read(go[0], &(char){0}, 1), 1);
        act();
    });

    CHECK_EQ(read(ready[0], &(char){0}, 1), 1);
    OK(close(ready[0]));
    OK(close(ready[1]));
    OK(close(go[0]));
    return (struct standby){pid, go[1]};
}

static int outcome(struct standby child)
{
    OK(write(child.go, "", 1));
    OK(close(child.go));
    return finish(child.pid);
}

// A page that fork shared costs a copy only while it is still shared.
static char pages[2][PAGE];
static int report[2];

static void write_both_pages(void)
{
    pages[1][0] = 'c';
    OK(write(report[1], &pages[1][0], 1));
    pages[0][0] = 'c';
}

ZOMEK_TEST(with_no_memory_the_last_sharer_keeps_its_page_and_a_copy_costs_the_writer_its_life)
{
    memset(pages, 'p', sizeof(pages));
    OK(pipe(report));
    const struct standby child = stand_by(write_both_pages);
    OK(close(report[1]));

    pages[1][0] = 'P';
    char *end = exhaust_memory();
    char seen = 0;
    const int status = outcome(child);
    CHECK_EQ(read(report[0], &seen, 1), 1);

    give_back(&end, 64);
    CHECK_EQ(seen, 'c');
    CHECK_EQ(status, KILLED_BY(SIGKILL));
    CHECK(pages[0][0] == 'p' && pages[1][0] == 'P');
}

static volatile char *mapped;

static void write_into_the_hole(void)
{
    mapped[PAGE] = 'h';
}

ZOMEK_TEST(with_no_memory_a_hole_in_a_mapped_file_cannot_be_filled)
{
    const int fd = OK(open("file", O_CREAT | O_RDWR, 0644));
    OK(ftruncate(fd, 2 * PAGE));
    OK(pwrite(fd, "kept", 4, 0));
    mapped = (char *)OK(mmap(NULL, 2 * PAGE, RW, MAP_SHARED, fd, 0));
    CHECK_EQ(mapped[0], 'k');

    const struct standby child = stand_by(write_into_the_hole);
    char *end = exhaust_memory();
    const long written = pwrite(fd, "w", 1, PAGE);
    const int error = errno;
    const int status = outcome(child);

    give_back(&end, 64);
    CHECK_EQ(status, KILLED_BY(SIGBUS));
    CHECK_EQ(written, -1);
    CHECK_EQ(error, ENOSPC);

    char text[5] = {0};
    CHECK_EQ(pread(fd, text, 4, 0), 4);
    CHECK_STR(text, "kept");
    mapped[PAGE] = 'h';
    CHECK_EQ(pread(fd, text, 1, PAGE), 1);
    CHECK_EQ(text[0], 'h');
}

// Calls that take kernel memory, each tried with one page more until it works.
static int make_a_pipe(void)
{
    int ends[2]; // on the stack, which is already ours
    return pipe(ends);
}

static int make_a_file(void)
{
    return open("new", O_CREAT | O_RDWR, 0644);
}

static int make_a_directory(void)
{
    return mkdir("dir", 0755);
}

static int make_a_mapping(void)
{
    return mmap(NULL, PAGE, RW, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) == MAP_FAILED ? -1 : 0;
}

// With every page taken, small objects still fit into the kernel's part-filled heaps of small
// blocks. Empty directories fill them up; gives how many were made.
static int eat_the_crumbs(void)
{
    int n = 0;
    for (char name[16]; sprintf(name, "c%d", n), mkdir(name, 0755) == 0; n++)
        CHECK(n < 100000);
    CHECK(errno == ENOSPC || errno == ENOMEM);
    return n;
}

static void clear_the_crumbs(int count)
{
    for (int n = 0; n < count; n++) {
        char name[16];
        sprintf(name, "c%d", n);
        OK(rmdir(name));
    }
}

ZOMEK_TEST(with_no_memory_calls_that_make_objects_fail_and_then_work)
{
    static const struct {
        const char *name;
        int (*make)(void);
    } calls[] = {
        {"pipe", make_a_pipe},
        {"open", make_a_file},
        {"mkdir", make_a_directory},
        {"mmap", make_a_mapping},
    };

    for (size_t i = 0; i < sizeof(calls) / sizeof(*calls); i++) {
        char *end = exhaust_memory();
        const int crumbs = eat_the_crumbs();
        long pages = 0;
        while (calls[i].make() < 0) {
            if (errno != ENOMEM && errno != ENOSPC)
                FAIL("%s with %ld pages: errno %d", calls[i].name, pages, errno);
            give_back(&end, 1);
            CHECK(++pages < 64);
        }
        give_back(&end, 64);
        clear_the_crumbs(crumbs);
    }
}
