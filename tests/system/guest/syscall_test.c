// The dispatcher, the copies to and from user memory, and the small calls.

#include "processes.h"

#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/utsname.h>

// The C library's names for these follow its own 64-bit time_t.
#define SYS_NANOSLEEP_32 162
#define SYS_FUTIMESAT_32 299
#define SYS_UTIMENSAT_32 320
#define SYS_UTIMENSAT_64 412

#define PAGE 4096

TEST(numbers_without_a_call_give_enosys)
{
    const long numbers[] = {17, 222, 387, 415, 498, 500, 100000, -1, -2147483647 - 1};
    for (size_t i = 0; i < COUNT(numbers); i++)
        FAILS(syscall(numbers[i]), ENOSYS);
}

ZOMEK_TEST(calls_that_are_not_implemented_give_enosys)
{
    const long numbers[] = {
        0,
        SYS_time,
        SYS_mprotect,
        448,
        SYS_signal,
        SYS_sigaction,
        SYS_sigprocmask,
        SYS_socketcall,
        SYS_FUTIMESAT_32,
        SYS_UTIMENSAT_32,
    };
    for (size_t i = 0; i < COUNT(numbers); i++)
        FAILS(syscall(numbers[i], 0, 0, 0, 0), ENOSYS);
}

// The last `size` bytes before a page that is not mapped.
static char *at_the_edge(size_t size)
{
    char *pages = mmap(NULL, 2 * PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANON, -1, 0);
    OK(munmap(pages + PAGE, PAGE));
    return pages + PAGE - size;
}

TEST(a_bad_pointer_gives_efault)
{
    void *const bad[] = {UNMAPPED_ADDRESS, KERNEL_ADDRESS, (void *)-4, (void *)0xBFFFFFFE};
    close(OK(creat("file", 0644)));

    for (size_t i = 0; i <= COUNT(bad); i++) {
        void *p = i < COUNT(bad) ? bad[i] : at_the_edge(2);

        FAILS(syscall(SYS_uname, p), EFAULT);
        FAILS(syscall(SYS_getrusage, RUSAGE_SELF, p), EFAULT);
        FAILS(syscall(SYS_NANOSLEEP_32, p, NULL), EFAULT);
        FAILS(syscall(SYS_utime, "file", p), EFAULT);
        FAILS(syscall(SYS_utimes, "file", p), EFAULT);
        FAILS(syscall(SYS_UTIMENSAT_64, AT_FDCWD, "file", p, 0), EFAULT);
        FAILS(syscall(SYS_rt_sigaction, SIGINT, p, NULL, 8), EFAULT);
        FAILS(syscall(SYS_rt_sigaction, SIGINT, NULL, p, 8), EFAULT);
        FAILS(syscall(SYS_rt_sigprocmask, SIG_BLOCK, NULL, p, 8), EFAULT);
        FAILS(syscall(SYS_rt_sigpending, p, 8), EFAULT);
        FAILS(syscall(SYS_rt_sigsuspend, p, 8), EFAULT);
    }

    FAILS(syscall(SYS_uname, "the program's constants are read-only"), EFAULT);
}

TEST(a_copy_may_end_where_memory_ends)
{
    OK(syscall(SYS_uname, at_the_edge(sizeof(struct utsname))));
    FAILS(syscall(SYS_uname, at_the_edge(sizeof(struct utsname) - 1)), EFAULT);
    OK(chdir(memcpy(at_the_edge(5), "/tmp", 5)));
    FAILS(chdir(memcpy(at_the_edge(4), "/tmp", 4)), EFAULT);
}

TEST(the_kernel_writes_to_a_copy_of_a_shared_page)
{
    static struct utsname name = {.sysname = "before"};
    CHECK_EQ(finish(SPAWN(OK(uname(&name)), CHECK(strcmp(name.sysname, "before")))), EXITED(0));
    CHECK_STR(name.sysname, "before");
}

TEST(everyone_is_root)
{
    const long getters[] = {SYS_getuid,   SYS_getgid,   SYS_geteuid,   SYS_getegid,
                            SYS_getuid32, SYS_getgid32, SYS_geteuid32, SYS_getegid32};
    for (size_t i = 0; i < COUNT(getters); i++)
        CHECK_EQ(syscall(getters[i]), 0);

    OK(syscall(SYS_setuid32, 0));
    OK(syscall(SYS_setgid32, 0));
    OK(syscall(SYS_setuid, 0x10000));
    OK(syscall(SYS_setgid, 0x10000));
}

ZOMEK_TEST(nobody_can_stop_being_root)
{
    FAILS(syscall(SYS_setuid32, 0x10000), EINVAL);
    FAILS(syscall(SYS_setgid32, 1000), EINVAL);
    FAILS(syscall(SYS_setuid, 1000), EINVAL);
    FAILS(syscall(SYS_setgid, 1), EINVAL);
}

ZOMEK_TEST(uname_describes_the_kernel_and_leaks_nothing)
{
    struct utsname name, expected = {"Zomek", "zomek", "0.1.4", "", "i686", ""};
    memset(&name, 0xFF, sizeof(name));
    OK(uname(&name));

    CHECK(name.version[0]);
    strcpy(expected.version, name.version);
    CHECK(!memcmp(&name, &expected, sizeof(name)));
}

TEST(calls_with_little_to_do)
{
    OK(prctl(PR_SET_NAME, "name"));
    FAILS(prctl(-1), EINVAL);
    OK(madvise(at_the_edge(PAGE), PAGE, MADV_NORMAL));
    OK(syscall(SYS_sched_yield));
    CHECK_EQ(syscall(SYS_set_tid_address, NULL), getpid());
    FAILS(syscall(SYS_getrusage, 2, &(struct rusage){0}), EINVAL);
    FAILS(syscall(SYS_reboot, 0xFEE1DEAD, 0, 0x4321FEDC), EINVAL);
    FAILS(syscall(SYS_reboot, 0, 0x28121969, 0x4321FEDC), EINVAL);
    FAILS(syscall(SYS_reboot, 0xFEE1DEAD, 0x20112000, 1), EINVAL);
}

TEST(nanosleep_refuses_negative_times)
{
    FAILS(syscall(SYS_NANOSLEEP_32, (long[]){-1, 0}, NULL), EINVAL);
    FAILS(syscall(SYS_NANOSLEEP_32, (long[]){0, -1}, NULL), EINVAL);
    OK(syscall(SYS_NANOSLEEP_32, (long[]){0, 0}, NULL));
}

ZOMEK_TEST(nanosleep_always_gives_the_remainder)
{
    long left[2] = {1, 1};
    OK(syscall(SYS_NANOSLEEP_32, (long[]){0, 4000001}, left));
    CHECK(left[0] == 0 && left[1] == 0);
    FAILS(syscall(SYS_NANOSLEEP_32, (long[]){0, 1}, KERNEL_ADDRESS), EFAULT);
}

static struct timespec modification_time(void)
{
    struct stat st;
    OK(stat("file", &st));
    return st.st_mtim;
}

#define CHECK_MTIME(seconds, nanoseconds) \
    CHECK(modification_time().tv_sec == (seconds) && modification_time().tv_nsec == (nanoseconds))

TEST(a_file_gets_the_times_it_is_given)
{
    close(OK(creat("file", 0644)));

    OK(syscall(SYS_utime, "file", (long[]){1, 2}));
    CHECK_MTIME(2, 0);
    OK(syscall(SYS_utimes, "file", (long[]){3, 4, 5, 999999}));
    CHECK_MTIME(5, 999999000);
    OK(syscall(SYS_UTIMENSAT_64, AT_FDCWD, "file", (long long[]){6, 7, 8, 9}, 0));
    CHECK_MTIME(8, 9);
    OK(syscall(SYS_UTIMENSAT_64, AT_FDCWD, "file", (long long[]){1, 1, 1, UTIME_OMIT}, 0));

    FAILS(syscall(SYS_utimes, "file", (long[]){0, 0, 0, 1000000}), EINVAL);
    FAILS(syscall(SYS_utimes, "file", (long[]){0, -1, 0, 0}), EINVAL);
    FAILS(syscall(SYS_UTIMENSAT_64, AT_FDCWD, "file", (long long[]){0, 0, 0, 1000000000}, 0),
          EINVAL);
    FAILS(syscall(SYS_utime, "missing", NULL), ENOENT);
    FAILS(syscall(SYS_utime, KERNEL_ADDRESS, NULL), EFAULT);
    CHECK_MTIME(8, 9);
}

TEST(without_times_a_file_gets_the_present)
{
    const long long present[] = {0, UTIME_NOW, 0, UTIME_NOW};
    const long calls[][4] = {
        {SYS_utime, (long)"file"},
        {SYS_utimes, (long)"file"},
        {SYS_UTIMENSAT_64, AT_FDCWD, (long)"file"},
        {SYS_UTIMENSAT_64, AT_FDCWD, (long)"file", (long)present},
    };
    close(OK(creat("file", 0644)));

    for (size_t i = 0; i < COUNT(calls); i++) {
        const time_t before = time(NULL);
        OK(syscall(SYS_utime, "file", (long[]){1, 1}));
        OK(syscall(calls[i][0], calls[i][1], calls[i][2], calls[i][3], 0));
        CHECK(modification_time().tv_sec >= before - 1 && modification_time().tv_sec <= time(NULL));
    }
}

ZOMEK_TEST(some_forms_of_a_call_are_missing)
{
    FAILS(syscall(SYS_UTIMENSAT_64, AT_FDCWD, ".", NULL, AT_SYMLINK_NOFOLLOW), ENOSYS);
    FAILS(syscall(SYS_UTIMENSAT_64, 0, ".", NULL, 0), ENOSYS);
}

#define SYS_ZOMEK_CMD 499

// Left out: what ends or replaces the caller, reaches other processes, stops the machine, runs
// self-tests that panic on purpose, or takes memory that the others need to go on.
static bool reaches_beyond_the_caller(long number)
{
    const long numbers[] = {SYS_exit,       SYS_fork,   SYS_execve,   SYS_kill,  SYS_brk,
                            SYS_setpgid,    SYS_reboot, SYS_clone,    SYS_vfork, SYS_tkill,
                            SYS_exit_group, SYS_tgkill, SYS_ZOMEK_CMD};
    for (size_t i = 0; i < COUNT(numbers); i++)
        if (numbers[i] == number)
            return true;
    return false;
}

static char scratch[16 * PAGE];

static unsigned next_random(unsigned *seed)
{
    *seed = *seed * 1103515245 + 12345;
    return *seed >> 4;
}

static unsigned long hostile_argument(unsigned *seed, const unsigned long *chosen, size_t count)
{
    const unsigned long r = next_random(seed);

    switch (r % 8) {
    case 0:
        return chosen[r / 8 % count];
    case 1:
        return r / 8 % 64;
    case 2:
        return 0xC0000000 - r / 8 % (2 * PAGE);
    case 3:
        return 0x40000000 + r / 8 % 64 * PAGE;
    case 4:
        return -(long)(r / 8 % 5);
    case 5:
        return 0xFFFFF000 + r / 8 % PAGE;
    default:
        return r << 4;
    }
}

static void make_random_calls(unsigned seed)
{
    // Whatever is written goes to a file, and whatever is read comes from one.
    const int out = OK(open("out", O_CREAT | O_RDWR, 0644));
    for (int fd = 0; fd < 3; fd++)
        OK(dup2(out, fd));
    OK(ftruncate(OK(open("f", O_CREAT | O_RDWR, 0644)), 3 * PAGE));
    memset(scratch, 0xFF, PAGE);

    char *const mapped = at_the_edge(PAGE);
    const unsigned long chosen[] = {
        (unsigned long)scratch,
        (unsigned long)scratch + 3 * PAGE,
        (unsigned long)(mapped),
        (unsigned long)(mapped + PAGE - 2),
        (unsigned long)"f",
        (unsigned long)"d",
        (unsigned long)"d/f",
        (unsigned long)"",
        (unsigned long)UNMAPPED_ADDRESS,
        (unsigned long)KERNEL_ADDRESS,
    };

    for (int call = 0; call < 300; call++) {
        const long number = next_random(&seed) % 512;
        unsigned long a[6];
        for (int i = 0; i < 6; i++)
            a[i] = hostile_argument(&seed, chosen, COUNT(chosen));
        if (!reaches_beyond_the_caller(number))
            syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
    }
}

// Each child makes random calls with hostile arguments, and is killed if one of them blocks. The
// kernel has to carry on and, as the harness checks, keep no memory of theirs.
ZOMEK_TEST(random_calls_with_hostile_arguments_do_no_harm)
{
    for (unsigned child = 1; child <= 64; child++) {
        const pid_t pid = SPAWN(make_random_calls(child));

        int wait = 0;
        while (!OK(waitpid(pid, NULL, WNOHANG))) {
            if (++wait == 25)
                OK(kill(pid, SIGKILL));
            nanosleep(&(struct timespec){.tv_nsec = 4000000}, NULL);
        }
    }
}
