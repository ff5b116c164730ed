// The checks, and the main() that runs a suite's cases: those named as arguments, or else all.

#include "harness.h"

#include <asm/ldt.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>

#define SCRATCH "/tmp/case"
#define PAGE 4096

static struct test_case *first_case, **last_link = &first_case;
static const char *current_name = "harness";

void add_test_case(struct test_case *record)
{
    *last_link = record;
    last_link = &record->next;
}

void fail_at(const char *file, int line, const char *format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);

    dprintf(STDERR_FILENO, "[FAIL] %s: %s:%d: %s\n", current_name, file, line, text);
    _exit(1);
}

void check_equal(const char *file, int line, const char *text, long long actual, long long expected)
{
    if (actual != expected)
        fail_at(file, line, "%s is %lld (%#llx), not %lld; errno is %d", text, actual, actual,
                expected, errno);
}

void check_string(const char *file, int line, const char *text, const char *actual,
                  const char *expected)
{
    if (!actual || strcmp(actual, expected))
        fail_at(file, line, "%s is \"%s\", not \"%s\"", text, actual, expected);
}

long check_ok(const char *file, int line, const char *text, long result)
{
    if (result == -1)
        fail_at(file, line, "%s: %s", text, strerror(errno));
    return result;
}

void check_fails(const char *file, int line, const char *text, long result, int error)
{
    if (result != -1)
        fail_at(file, line, "%s gave %ld, not \"%s\"", text, result, strerror(error));
    if (errno != error)
        fail_at(file, line, "%s gave \"%s\", not \"%s\"", text, strerror(errno), strerror(error));
}

int finish(pid_t child)
{
    int status;
    while (waitpid(child, &status, 0) < 0)
        CHECK_EQ(errno, EINTR);
    return status & ~0x80;
}

bool on_linux(void)
{
    struct utsname name;
    uname(&name);
    return !strcmp(name.sysname, "Linux");
}

long available_pages(void)
{
    int channel[2];
    OK(pipe(channel));

    // In a child, so that the page tables go away again too.
    const pid_t child = SPAWN({
        const long start = syscall(SYS_brk, 0);
        const long pages = (syscall(SYS_brk, 0x40000000 - PAGE) - start) / PAGE;
        syscall(SYS_brk, start);
        write(channel[1], &pages, sizeof(pages));
    });

    long pages;
    CHECK_EQ(finish(child), EXITED(0));
    OK(read(channel[0], &pages, sizeof(pages)));
    close(channel[0]);
    close(channel[1]);
    return pages;
}

// Works from inside each directory, since a case may have nested them beyond any path's length.
// The listing is read without opendir(), whose allocations would count against the kernel.
static void remove_tree(const char *name)
{
    if (unlink(name) == 0 || errno == ENOENT)
        return;

    chmod(name, 0777);
    if (chdir(name) < 0) {
        OK(unlink(name));
        return;
    }

    for (bool empty = false; !empty;) {
        char listing[512];
        const int dir = OK(open(".", O_RDONLY));
        const long size = OK(syscall(SYS_getdents64, dir, listing, sizeof(listing)));
        close(dir);

        empty = true;
        for (long at = 0; at < size; at += ((struct dirent *)&listing[at])->d_reclen) {
            const char *entry = ((struct dirent *)&listing[at])->d_name;
            if (strcmp(entry, ".") && strcmp(entry, "..")) {
                remove_tree(entry);
                empty = false;
            }
        }
    }

    OK(chdir(".."));
    OK(rmdir(name));
}

static bool run_case(const struct test_case *c)
{
    dprintf(STDOUT_FILENO, "[ RUN] %s\n", c->name);
    current_name = c->name;
    OK(mkdir(SCRATCH, 0777));

    const pid_t child = SPAWN({
        OK(setpgid(0, 0));
        OK(chdir(SCRATCH));
        c->run();
    });

    const int status = finish(child);
    if (status != EXITED(0))
        dprintf(STDOUT_FILENO, "[FAIL] %s: ended with status %#x\n", c->name, status);

    // As process 1, the harness inherits whatever the case left running.
    kill(getpid() == 1 ? -1 : -child, SIGKILL);
    while (wait(NULL) > 0)
        continue;

    OK(chdir("/tmp"));
    remove_tree(SCRATCH);
    return status == EXITED(0);
}

// Every process holds an entry of the table of segment descriptors, its copy of its parent's thread
// area, and the table never shrinks: so it has to grow past what a suite's processes reach before
// memory is counted. Each holder has three entries, and together they take more than 256.
static void grow_descriptor_table(void)
{
    enum {
        HOLDERS = 90
    };
    int ready[2];
    OK(pipe(ready));

    pid_t holders[HOLDERS];
    for (int i = 0; i < HOLDERS; i++)
        holders[i] = SPAWN({
            for (int area = 0; area < 2; area++) {
                struct user_desc desc = {.entry_number = -1, .seg_32bit = 1};
                OK(syscall(SYS_set_thread_area, &desc));
            }
            OK(write(ready[1], "", 1));
            pause();
        });
    for (int i = 0; i < HOLDERS; i++)
        CHECK_EQ(read(ready[0], &(char){0}, 1), 1);

    for (int i = 0; i < HOLDERS; i++) {
        OK(kill(holders[i], SIGKILL));
        CHECK_EQ(finish(holders[i]), KILLED_BY(SIGKILL));
    }
    OK(close(ready[0]));
    OK(close(ready[1]));
}

// The kernel keeps one emptied heap of small blocks in reserve. Bring that about before measuring.
static void fill_small_heaps(void)
{
    grow_descriptor_table();

    for (int i = 0; i < 200; i++) {
        char name[16];
        sprintf(name, "%d", i);
        OK(mkdir(name, 0777));
    }
}

// A stack page costs memory from its first use, and remove_tree() may go deep after any case.
__attribute__((noinline)) static void use_whole_stack(void)
{
    volatile char pages[12][PAGE];
    for (size_t i = 0; i < sizeof(pages) / PAGE; i++)
        pages[i][0] = 0;
}

static bool is_chosen(const struct test_case *c, char **names)
{
    if (!*names)
        return c->portable || !on_linux();

    for (; *names; names++)
        if (!strcmp(*names, c->name))
            return true;
    return false;
}

int main(int argc, char **argv)
{
    if (getpid() == 1 && !on_linux())
        for (int fd = 0; fd < 3; fd++) {
            close(fd);
            open("/dev/ttyS0", O_RDWR); // the console, unless a suite needs the screen
        }

    const bool measure = !on_linux();
    use_whole_stack();
    run_case(&(struct test_case){.name = "warm_up", .run = fill_small_heaps});
    const long pages_before = measure ? available_pages() : 0;

    int passed = 0, failed = 0, left_out = 0;
    for (const struct test_case *c = first_case; c; c = c->next) {
        if (!is_chosen(c, argv + 1))
            left_out++;
        else if (run_case(c))
            passed++;
        else
            failed++;
    }

    if (passed + failed < argc - 1) {
        dprintf(STDOUT_FILENO, "[FAIL] harness: no such case\n");
        failed++;
    }

    const long pages_after = measure ? available_pages() : 0;
    if (pages_after < pages_before) {
        dprintf(STDOUT_FILENO, "[FAIL] harness: the kernel has lost %ld pages\n",
                pages_before - pages_after);
        failed++;
    }

    dprintf(STDOUT_FILENO, "cases: %d passed, %d failed, %d left out\n", passed, failed, left_out);
    if (getpid() == 1)
        reboot(RB_POWER_OFF);
    return failed != 0;
}
