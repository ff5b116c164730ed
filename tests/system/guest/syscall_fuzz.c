// Random system calls from several processes at once, to show that no program can stop the kernel.
//
//     syscall_fuzz SEED CALLS [WORKERS]      as process 1
//
// Each worker makes calls whose arguments are mostly plausible and sometimes hostile, and feeds
// the descriptors and addresses that earlier calls returned to later ones. It forks, execs damaged
// programs, and enters by int 0x80 and by sysenter. The supervisor sends signals at random moments,
// kills a worker that makes no progress and starts another in its place. At the end it clears away
// what the workers left and counts the pages that a process can have, as it did before the run;
// at both moments it pauses, so that the test can read what the kernel's heaps hold.
//
// The same seed makes the same choices, though the moments at which signals land differ.

#include <asm/ldt.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define PAGE 4096
#define MAX_WORKERS 8
#define PROGRESS_FD 15   // workers keep it: their counters are mapped through it
#define TICK_NS 20000000 // how often the supervisor looks
#define STALL_TICKS 15   // a worker that has made no call for this long is killed
#define MAX_CALLS_PER_TICK 100000
#define SELF "/initrd/bin/syscall_fuzz"
#define ARRAY_SIZE(a) (sizeof(a) / sizeof((a)[0]))

// The calls that the kernel implements, from its own list.
static const uint16_t implemented[] = {
#define SYSCALL(number, name, flags) number,
#define MISSING(number, name)
#define OBSOLETE(number)
#define UNUSED(number)
#include <zomek/kernel/arch/syscall_list.h>
};

// Calls that stop the whole machine on purpose.
static bool asks_for_the_end(long number)
{
    return number == SYS_reboot || number == 499;
}

struct progress {
    volatile uint32_t calls[MAX_WORKERS];
};

// xorshift32: small, and enough to spread the choices.
static uint32_t rng;

static uint32_t random32(void)
{
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    return rng;
}

static uint32_t below(uint32_t n)
{
    return random32() % n;
}

static bool one_in(uint32_t n)
{
    return below(n) == 0;
}

#define PICK(array) ((array)[below(ARRAY_SIZE(array))])

// Entry by int 0x80 and by sysenter. r[0] is the number, r[1] to r[6] the arguments.
long call_int80(const long *r);
long call_sysenter(const long *r);
__asm__(".text\n"
        "call_int80:\n"
        "   push %ebp; push %ebx; push %esi; push %edi\n"
        "   mov 20(%esp), %eax\n"
        "   mov 4(%eax), %ebx; mov 8(%eax), %ecx; mov 12(%eax), %edx\n"
        "   mov 16(%eax), %esi; mov 20(%eax), %edi; mov 24(%eax), %ebp\n"
        "   mov (%eax), %eax\n"
        "   int $0x80\n"
        "   pop %edi; pop %esi; pop %ebx; pop %ebp\n"
        "   ret\n"
        "call_sysenter:\n"
        "   push %ebp; push %ebx; push %esi; push %edi\n"
        "   mov 20(%esp), %eax\n"
        "   mov 4(%eax), %ebx; mov 8(%eax), %ecx; mov 12(%eax), %edx\n"
        "   mov 16(%eax), %esi; mov 20(%eax), %edi; mov 24(%eax), %ebp\n"
        "   mov (%eax), %eax\n"
        "   call 1f\n"
        "   pop %edi; pop %esi; pop %ebx; pop %ebp\n"
        "   ret\n"
        // The kernel returns through the trampoline, which pops these three and returns.
        "1: push %ecx; push %edx; push %ebp; mov %esp, %ebp\n"
        "   sysenter\n");

// fork, vfork or clone, whose child leaves at once: it may share the parent's stack or have a
// made-up one, so it touches no memory on the way out.
static long spawn_and_leave(long number, long flags, long stack)
{
    long result;
    __asm__ volatile("int $0x80\n"
                     "test %%eax, %%eax\n"
                     "jnz 1f\n"
                     "mov $1, %%eax\n"
                     "xor %%ebx, %%ebx\n"
                     "int $0x80\n"
                     "1:\n"
                     : "=a"(result)
                     : "a"(number), "b"(flags), "c"(stack)
                     : "memory");
    return result;
}

// A worker's view of the world.

static char scratch[4 * PAGE] __attribute__((aligned(PAGE)));
static char *edge; // the end of a mapped page, with nothing mapped after it
static char long_path[PAGE + 64];
static long fds[24], results[32], addresses[16];
static unsigned nfds, nresults, naddresses;
static long last_child;
static char *own_image;
static size_t own_size;

static const char *const paths[] = {
    "a",         "b",         "d",           "d/e",      "d/../a",        "./d//e/",
    "l",         "dangling",  "loop",        "elf",      "script",        "..",
    ".",         "",          "/",           "/tmp",     "/tmp/fuzz",     "/dev",
    "/dev/tty1", "/dev/tty2", "/dev/tty",    "/dev/fb0", "/dev/sb16",     "/syst",
    "/syst/pci", "/initrd",   "/initrd/bin", SELF,       "/nothing/here", "a//b///",
    long_path,
};

// Some of BusyBox's names stop the machine, so no path above leads to it.
static const char *const exec_paths[] = {"elf", "script", SELF, "a", "d", "/dev/tty2", "/nothing"};

static const long hostile_addresses[] = {
    0, 0x1000, 0xBFFFFFFC, 0xC0000000, 0xC0100000, 0xF8000000, 0xFFFFF000, 0xFFFFFFFF,
};

static const long sizes[] = {
    0, 1, 4, 64, 4095, PAGE, 12288, 65536, 0x100000, 0x7FFFFFFF, 0x80000000, 0xFFFFF000, 0xFFFFFFFF,
};

static const long ioctls[] = {
    0x5401, 0x5402, 0x5403, 0x5404, 0x540B, 0x540E, 0x540F, 0x5410, 0x5413, 0x541B, 0x5422, // tty
    0x4B33, 0x4B3A, 0x4B3B, 0x4B44, 0x4B45, // console
    0x4600, 0x4601, 0x4602,                 // fb
    1,      2,      3,      4,      5,      // sound
};

// Those that a worker has a handler for; the supervisor sends all of these.
static const int handled_signals[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGWINCH, SIGCHLD, SIGPIPE};

static const int signals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE,  SIGALRM, SIGTERM, SIGCHLD,
    SIGCONT, SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU, SIGWINCH, SIGURG,  34,      64,
};

static void remember(long *pool, unsigned *count, unsigned size, long value)
{
    pool[*count % size] = value;
    ++*count;
}

// One of the latest values that went into a pool.
static long from(const long *pool, unsigned count, unsigned size, long otherwise)
{
    if (!count)
        return otherwise;
    return pool[(count - 1 - below(count < size ? count : size)) % size];
}

static long small_number(void)
{
    static const long numbers[] = {-1, 0, 0, 1, 1, 2, 3, 4, 8, 16, 17, 64, 100, 255, 256};
    return PICK(numbers);
}

static long buffer_address(void)
{
    if (one_in(8))
        return (long)(edge - below(64));
    return (long)&scratch[one_in(4) ? below(sizeof(scratch)) : below(sizeof(scratch) / 16) * 16];
}

static long any_argument(void)
{
    switch (below(16)) {
    case 0 ... 2:
        return from(fds, nfds, ARRAY_SIZE(fds), 0);
    case 3 ... 5:
        return small_number();
    case 6 ... 8:
        return buffer_address();
    case 9:
        return (long)PICK(paths);
    case 10:
        return PICK(hostile_addresses) + (one_in(2) ? 0 : below(16));
    case 11:
        return PICK(sizes);
    case 12:
        return (1L << below(32)) | (one_in(2) ? (1L << below(32)) : 0);
    case 13:
        return from(addresses, naddresses, ARRAY_SIZE(addresses), 0);
    case 14:
        return from(results, nresults, ARRAY_SIZE(results), -1);
    default:
        return random32();
    }
}

// Words that look like small numbers, pointers back into the buffer, or nothing in particular,
// so that structures read from it are sometimes half right.
static void refill_scratch(void)
{
    uint32_t *words = (uint32_t *)scratch;
    for (size_t i = 0; i < sizeof(scratch) / 4; i++)
        switch (below(8)) {
        case 0 ... 3:
            words[i] = below(4);
            break;
        case 4:
            words[i] = (uint32_t)buffer_address();
            break;
        case 5:
            words[i] = (uint32_t)PICK(paths);
            break;
        default:
            words[i] = random32();
        }
    for (int i = 0; i < 8; i++) {
        char *at = &scratch[below(sizeof(scratch) - 32)];
        strncpy(at, PICK(paths), 31);
        at[31] = 0;
    }
}

static void write_file(const char *name, const void *data, size_t size, mode_t mode)
{
    const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (fd < 0)
        return;
    (void)!write(fd, data, size);
    close(fd);
}

// This program, cut short and with some of its bytes changed, headers most of all.
static void damage_program(void)
{
    if (!own_size)
        return;
    static char copy[65536];
    const size_t size = one_in(3) ? 1 + below(own_size) : own_size;
    memcpy(copy, own_image, size);
    for (uint32_t i = below(8); i > 0; i--)
        copy[below(size < 512 ? size : 512)] = random32();
    for (uint32_t i = below(4); i > 0; i--)
        copy[below(size)] = random32();
    write_file("elf", copy, size, 0755);
}

static void write_script(void)
{
    static const char *const interpreters[] = {"elf", SELF, "script", "/nothing", "", "d"};
    char text[128];
    snprintf(text, sizeof(text), "#!%s%s%s\n", one_in(4) ? " " : "", PICK(interpreters),
             one_in(2) ? " -x y" : "");
    if (one_in(8))
        text[below(strlen(text))] = random32();
    write_file("script", text, strlen(text), 0755);
}

// In a child, which is killed if whatever it became does not end soon.
static void exec_something(void)
{
    if (one_in(2))
        damage_program();
    if (one_in(4))
        write_script();

    const char *path = one_in(8) ? (const char *)any_argument() : PICK(exec_paths);
    char *plain[] = {"x", "y", NULL};
    char *const *argv = one_in(4)   ? (char *const *)any_argument()
                        : one_in(8) ? (char *[]){NULL}
                                    : plain;
    char *const *envp = one_in(4) ? (char *const *)any_argument() : NULL;

    const pid_t child = fork();
    if (child == 0) {
        syscall(SYS_execve, path, argv, envp);
        _exit(127);
    }
    if (child < 0)
        return;
    for (int i = 0; i < 50; i++) {
        if (waitpid(child, NULL, WNOHANG) == child)
            return;
        sched_yield();
    }
    kill(child, SIGKILL);
    waitpid(child, NULL, 0);
}

// A 32-bit data segment over part of the buffer, for one of the entries that a process may have,
// its own C library's among them: sometimes one that asks for the entry to go, or is broken.
static long plausible_thread_area(void)
{
    unsigned gs;
    __asm__ volatile("mov %%gs, %0" : "=r"(gs));
    const uint32_t choice = below(11);
    const unsigned entry = choice == 10 ? gs >> 3 : choice == 9 ? -1u : choice;

    struct user_desc *desc = (struct user_desc *)&scratch[below(sizeof(scratch) / 16) * 16];
    *desc = (struct user_desc){
        .entry_number = entry,
        .base_addr = buffer_address(),
        .limit = one_in(2) ? 0xFFFFF : below(PAGE),
        .seg_32bit = 1,
        .limit_in_pages = one_in(2),
        .useable = 1,
    };
    if (one_in(4)) {
        desc->read_exec_only = one_in(2);
        desc->seg_not_present = one_in(2);
    }
    if (one_in(8))
        *desc = (struct user_desc){
            .entry_number = desc->entry_number, .read_exec_only = 1, .seg_not_present = 1};
    return (long)desc;
}

static void fill_arguments(long number, long *a)
{
    for (int i = 1; i <= 6; i++)
        a[i] = any_argument();

    switch (number) {
    case SYS_ioctl:
        if (!one_in(4))
            a[2] = PICK(ioctls);
        if (one_in(2))
            a[3] = one_in(2) ? small_number() : buffer_address();
        break;
    case SYS_fcntl:
    case SYS_fcntl64:
        if (!one_in(4))
            a[2] = below(16);
        break;
    case SYS_mmap2:
        if (!one_in(4)) {
            a[1] = 0;
            a[2] = (1 + below(16)) * PAGE;
            a[3] = 1 + below(3);
            a[4] = one_in(2) ? MAP_PRIVATE | MAP_ANONYMOUS : MAP_SHARED;
            a[6] = below(4);
        }
        break;
    case SYS_munmap:
        if (!one_in(4)) {
            a[1] = from(addresses, naddresses, ARRAY_SIZE(addresses), 0);
            a[2] = (1 + below(4)) * PAGE;
        }
        break;
    case SYS_brk:
        if (!one_in(4))
            a[1] = syscall(SYS_brk, 0) + (long)(below(64) - 16) * PAGE;
        break;
    case SYS_set_thread_area:
        if (!one_in(4))
            a[1] = plausible_thread_area();
        break;
    case SYS_nanosleep:
        if (!one_in(8)) {
            long *wait = (long *)scratch;
            wait[0] = 0;
            wait[1] = below(2000000);
            a[1] = (long)wait;
        }
        break;
    }
}

// Whom a kill may reach: the worker itself, or what it made. Most signals are ones that the
// worker handles, or it would spend its time being started again.
static void aim_signal(long number, long *a)
{
    const long target = one_in(2) || !last_child ? getpid() : last_child;
    const long signum = one_in(4) ? (long)below(65) : one_in(8) ? 0 : PICK(handled_signals);
    if (number == SYS_tgkill) {
        a[1] = a[2] = target;
        a[3] = signum;
    } else {
        a[1] = target;
        a[2] = signum;
    }
}

static void one_call(void)
{
    long r[7];
    r[0] = one_in(32) ? (long)below(512) : PICK(implemented);
    if (asks_for_the_end(r[0]))
        return;
    fill_arguments(r[0], r);

    switch (r[0]) {
    case SYS_exit:
    case SYS_exit_group:
        if (!one_in(8))
            return;
        break;
    case SYS_fork:
    case SYS_vfork:
    case SYS_clone: {
        const long child = spawn_and_leave(r[0], r[0] == SYS_clone ? r[1] : 0, r[2]);
        if (child > 0) {
            last_child = child;
            if (one_in(2))
                waitpid(child, NULL, 0);
        }
        return;
    }
    case SYS_execve:
        exec_something();
        return;
    case SYS_kill:
    case SYS_tkill:
    case SYS_tgkill:
        aim_signal(r[0], r);
        break;
    }

    const long result = one_in(2) ? call_int80(r) : call_sysenter(r);
    if (result >= 0 && result < 1024 && result != PROGRESS_FD)
        remember(fds, &nfds, ARRAY_SIZE(fds), result);
    else if ((unsigned long)result >= 0x10000 && (unsigned long)result < 0xC0000000)
        remember(addresses, &naddresses, ARRAY_SIZE(addresses), result);
    remember(results, &nresults, ARRAY_SIZE(results), result);
}

static void on_signal(int signum)
{
    (void)signum;
}

static void read_own_image(void)
{
    static char image[65536];
    const int fd = open(SELF, O_RDONLY);
    if (fd < 0)
        return;
    const ssize_t size = read(fd, image, sizeof(image));
    close(fd);
    if (size > 0) {
        own_image = image;
        own_size = size;
    }
}

static void set_up_worker(int slot)
{
    setsid();
    for (int fd = 0; fd < 3; fd++) {
        close(fd);
        open("/dev/tty2", O_RDWR);
    }

    char dir[32];
    snprintf(dir, sizeof(dir), "/tmp/fuzz/w%d", slot);
    mkdir(dir, 0777);
    chdir(dir); // or else wherever it is

    for (size_t i = 0; i < ARRAY_SIZE(handled_signals); i++)
        signal(handled_signals[i], on_signal);

    memset(long_path, 'x', sizeof(long_path) - 1);
    read_own_image();
    write_file("a", scratch, 3000, 0644);
    mkdir("d", 0755);
    mkdir("d/e", 0755);
    symlink("a", "l");
    symlink("nowhere", "dangling");
    symlink("loop", "loop");
    damage_program();
    write_script();

    char *pages = mmap(NULL, 2 * PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages != MAP_FAILED) {
        munmap(pages + PAGE, PAGE);
        edge = pages + PAGE;
    } else {
        edge = scratch + sizeof(scratch);
    }

    int channel[2];
    if (pipe(channel) == 0) {
        remember(fds, &nfds, ARRAY_SIZE(fds), channel[0]);
        remember(fds, &nfds, ARRAY_SIZE(fds), channel[1]);
    }
    static const char *const opened[] = {"a", "d", "/dev/tty1", "/syst", SELF};
    for (size_t i = 0; i < ARRAY_SIZE(opened); i++) {
        const int fd = open(opened[i], O_RDWR);
        remember(fds, &nfds, ARRAY_SIZE(fds), fd >= 0 ? fd : open(opened[i], O_RDONLY));
    }
    refill_scratch();
}

static void work(int slot, uint32_t seed)
{
    rng = seed ? seed : 1;
    struct progress *progress =
        mmap(NULL, PAGE, PROT_READ | PROT_WRITE, MAP_SHARED, PROGRESS_FD, 0);
    if (progress == MAP_FAILED)
        return;

    set_up_worker(slot);
    for (uint32_t n = 1;; n++) {
        progress->calls[slot]++;
        if (n % 1024 == 0)
            refill_scratch();
        if (n % 64 == 0)
            while (waitpid(-1, NULL, WNOHANG) > 0)
                continue;
        one_call();
    }
}

// The supervisor, which is process 1.

static struct progress *progress;
static pid_t workers[MAX_WORKERS];
static uint32_t last_seen[MAX_WORKERS], stalled[MAX_WORKERS];
static unsigned deaths[65];

// A worker is a program of its own, which inherits the progress counters' descriptor, so that none
// of process 1's pages is shared with it: process 1 must never need memory for a page of its own
// while the workers are using it all up.
static void start_worker(int slot)
{
    char slot_text[16], seed_text[16];
    snprintf(slot_text, sizeof(slot_text), "%d", slot);
    snprintf(seed_text, sizeof(seed_text), "%u", random32());
    char *const argv[] = {"syscall_fuzz", "worker", slot_text, seed_text, NULL};

    // Earlier workers may have moved the directories or taken away every permission.
    chmod("/", 0755);
    mkdir("/tmp", 0777);
    chmod("/tmp", 0777);
    mkdir("/tmp/fuzz", 0777);
    chmod("/tmp/fuzz", 0777);

    const pid_t pid = vfork();
    if (pid == 0) {
        execve(SELF, argv, NULL);
        _exit(errno);
    }
    workers[slot] = pid > 0 ? pid : 0;
    stalled[slot] = 0;
}

// The calls made, added up tick by tick. The counters share a page that a worker's random call may
// write to, so a jump that no worker could have made in a tick is not counted.
static uint64_t calls_made;

static const char *const dots[] = {".", "..", NULL};

static bool is_one_of(const char *name, const char *const *names)
{
    for (; *names; names++)
        if (!strcmp(name, *names))
            return true;
    return false;
}

static bool remove_tree(const char *name);

// Removes what the current directory holds but the names kept. What cannot go yet (a directory
// that a live process is in) is left for later. `back` leads here again, in case a link led away.
static void empty_directory(const char *const *kept, const char *back)
{
    for (bool removed = true; removed;) {
        removed = false;
        const int dir = open(".", O_RDONLY);
        char listing[512];
        for (long size;
             dir >= 0 && (size = syscall(SYS_getdents64, dir, listing, sizeof(listing))) > 0;)
            for (long at = 0; at < size; at += *(uint16_t *)&listing[at + 16]) {
                const char *entry = &listing[at + 19];
                if (!is_one_of(entry, kept)) {
                    removed |= remove_tree(entry);
                    if (back)
                        chdir(back);
                }
            }
        close(dir);
    }
}

// Works from inside each directory, as a worker may have nested them beyond any path's length.
static bool remove_tree(const char *name)
{
    if (unlink(name) == 0 || errno == ENOENT)
        return true;
    chmod(name, 0777);
    if (chdir(name) < 0)
        return false;
    empty_directory(dots, NULL);
    return chdir("..") == 0 && rmdir(name) == 0;
}

// Everything in the root but the mount points, and everything in /tmp.
static void clear_away(void)
{
    static const char *const mount_points[] = {".", "..", "tmp", "initrd", "dev", "syst", NULL};
    chmod("/", 0755);
    chdir("/");
    empty_directory(mount_points, "/");
    mkdir("/tmp", 0777);
    chmod("/tmp", 0777);
    chdir("/tmp");
    empty_directory(dots, "/tmp");
    chdir("/");
}

// What a worker left in its own directory.
static void clear_worker(int slot)
{
    char dir[16];
    snprintf(dir, sizeof(dir), "w%d", slot);
    if (chdir("/tmp/fuzz") == 0)
        remove_tree(dir);
    chdir("/");
}

static void end_workers(void)
{
    kill(-1, SIGKILL);
    while (wait(NULL) > 0 || errno == EINTR)
        continue;
    memset(workers, 0, sizeof(workers));
}

static void look_after(int count)
{
    int status;
    for (pid_t pid; (pid = waitpid(-1, &status, WNOHANG)) > 0;)
        for (int slot = 0; slot < count; slot++)
            if (workers[slot] == pid) {
                deaths[WIFSIGNALED(status) ? WTERMSIG(status) : 0]++;
                // A child that it stopped would wait for ever, holding its memory and its thread
                // areas, as nothing continues it: what is left of the worker's group goes too.
                kill(-pid, SIGKILL);
                clear_worker(slot);
                workers[slot] = 0; // started again below, once a tick at most
            }

    for (int slot = 0; slot < count; slot++) {
        const uint32_t seen = progress->calls[slot];
        if (seen - last_seen[slot] < MAX_CALLS_PER_TICK)
            calls_made += seen - last_seen[slot];

        if (!workers[slot])
            start_worker(slot);
        else if (seen != last_seen[slot])
            stalled[slot] = 0;
        else if (++stalled[slot] == STALL_TICKS)
            kill(workers[slot], SIGKILL);
        else if (stalled[slot] == 50 * STALL_TICKS)
            printf("fuzz: worker %d (pid %d) does not die\n", slot, workers[slot]);
        last_seen[slot] = seen;

        if (workers[slot] && one_in(4))
            kill(workers[slot], one_in(16) ? SIGKILL : PICK(signals));
    }
}

// How many pages a process can get by raising its break until the kernel refuses. In a child, so
// that its page tables go away again too.
static long available_pages(void)
{
    int channel[2];
    if (pipe(channel) < 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        const long start = syscall(SYS_brk, 0);
        const long pages = (syscall(SYS_brk, 0x40000000 - PAGE) - start) / PAGE;
        (void)!write(channel[1], &pages, sizeof(pages));
        _exit(0);
    }
    long pages = -1;
    waitpid(child, NULL, 0);
    (void)!read(channel[0], &pages, sizeof(pages));
    close(channel[0]);
    close(channel[1]);
    return pages;
}

// Lets whoever drives the machine read the kernel's heaps while nothing else runs. An answer on the
// console goes on at once; with none, it goes on after ten seconds.
static void pause_for_a_look(const char *when)
{
    printf("fuzz: memory %s\n", when);
    if (poll(&(struct pollfd){.fd = 0, .events = POLLIN}, 1, 10000) > 0)
        (void)!read(0, scratch, sizeof(scratch));
}

// The table of segment descriptors grows with the thread areas that processes hold at once, and
// never shrinks: have it grow here past what the workers reach. Each holder has three: its copy of
// process 1's and two more.
static void hold_thread_areas(void)
{
    enum {
        HOLDERS = 48
    };
    int ready[2];
    if (pipe(ready) < 0)
        return;
    int forked = 0;
    for (int i = 0; i < HOLDERS; i++) {
        const pid_t holder = fork();
        forked += holder > 0;
        if (holder == 0) {
            for (int area = 0; area < 2; area++) {
                struct user_desc desc = {.entry_number = -1, .seg_32bit = 1};
                syscall(SYS_set_thread_area, &desc);
            }

            // A child may point the thread area that it inherited somewhere else: that must not
            // reach process 1. The C library can make no more calls then.
            static char elsewhere[PAGE];
            unsigned gs;
            __asm__ volatile("mov %%gs, %0" : "=r"(gs));
            struct user_desc desc = {.entry_number = gs >> 3,
                                     .base_addr = (uintptr_t)elsewhere,
                                     .limit = 0xFFFFF,
                                     .seg_32bit = 1,
                                     .limit_in_pages = 1,
                                     .useable = 1};
            call_int80((long[7]){SYS_set_thread_area, (long)&desc});
            call_int80((long[7]){SYS_write, ready[1], (long)"", 1});
            call_int80((long[7]){SYS_pause});
        }
    }
    for (int i = 0; i < forked; i++)
        (void)!read(ready[0], &(char){0}, 1);
    end_workers();
    close(ready[0]);
    close(ready[1]);
}

// The kernel keeps an emptied heap of small blocks in reserve: bring that about before measuring.
static void warm_up(void)
{
    hold_thread_areas();
    mkdir("/tmp/warm", 0777);
    chdir("/tmp/warm");
    for (int i = 0; i < 200; i++) {
        char name[16];
        snprintf(name, sizeof(name), "%d", i);
        mkdir(name, 0777);
    }
    chdir("/tmp");
    remove_tree("warm");
    chdir("/");
}

static struct progress *map_progress(void)
{
    const int fd = open("/tmp/fuzz.progress", O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ftruncate(fd, PAGE) < 0 || dup2(fd, PROGRESS_FD) < 0)
        return NULL;
    close(fd);
    void *page = mmap(NULL, PAGE, PROT_READ | PROT_WRITE, MAP_SHARED, PROGRESS_FD, 0);
    return page == MAP_FAILED ? NULL : page;
}

// A stack page costs memory from its first use: take them all while there is memory.
__attribute__((noinline)) static void use_whole_stack(void)
{
    volatile char pages[12][PAGE];
    for (size_t i = 0; i < sizeof(pages) / PAGE; i++)
        pages[i][0] = 0;
}

// Runs the workers until they have made so many calls between them, then ends them all.
static uint64_t run_workers(int count, uint64_t calls, bool report)
{
    progress = map_progress();
    if (!progress || mkdir("/tmp/fuzz", 0777) < 0) {
        printf("fuzz: cannot start\n");
        reboot(RB_POWER_OFF);
    }
    memset(workers, 0, sizeof(workers));
    memset(last_seen, 0, sizeof(last_seen));
    calls_made = 0;

    uint64_t next_report = calls / 10, last_done = 0;
    unsigned quiet = 0;
    for (uint64_t done; (done = calls_made) < calls; last_done = done) {
        // Memory may be full of what the workers wrote, where none of them can find it again.
        if (done == last_done && ++quiet == 100) {
            printf("fuzz: no progress for 2 s: starting afresh\n");
            end_workers();
            clear_away();
            quiet = 0;
        } else if (done != last_done) {
            quiet = 0;
        }
        look_after(count);
        nanosleep(&(struct timespec){0, TICK_NS}, NULL);
        if (report && done >= next_report) {
            printf("fuzz: %llu calls\n", (unsigned long long)done);
            next_report += calls / 10;
        }
    }

    const uint64_t done = calls_made;
    end_workers();

    munmap(progress, PAGE);
    close(PROGRESS_FD);
    unlink("/tmp/fuzz.progress");
    clear_away();
    return done;
}

int main(int argc, char **argv)
{
    if (argc == 4 && !strcmp(argv[1], "worker"))
        work(atoi(argv[2]), strtoul(argv[3], NULL, 0));
    // Or a damaged copy of this program that still runs, in a worker's child.
    if (getpid() != 1)
        return 0;
    use_whole_stack();

    for (int fd = 0; fd < 3; fd++) {
        close(fd);
        open("/dev/ttyS0", O_RDWR);
    }
    const int count = argc > 3 ? atoi(argv[3]) : 4;
    if (argc < 3 || count < 1 || count > MAX_WORKERS) {
        printf("usage: syscall_fuzz SEED CALLS [WORKERS], with at most %d workers\n", MAX_WORKERS);
        reboot(RB_POWER_OFF);
    }
    const uint32_t seed = strtoul(argv[1], NULL, 0);
    const uint64_t calls = strtoull(argv[2], NULL, 0);
    rng = seed ? seed : 1;
    printf("fuzz: seed %u, %llu calls, %d workers\n", seed, (unsigned long long)calls, count);

    // A first short round, so that what the kernel makes once and keeps is not counted as lost.
    run_workers(count, 2000, false);
    warm_up();
    const long before = available_pages();
    pause_for_a_look("before");
    memset(deaths, 0, sizeof(deaths));

    const uint64_t done = run_workers(count, calls, true);
    printf("fuzz: workers ended by");
    for (int signum = 0; signum < 65; signum++)
        if (deaths[signum])
            printf(" %s %u,", signum ? strsignal(signum) : "exit", deaths[signum]);
    printf(" in all\n");

    warm_up();
    const long after = available_pages();
    pause_for_a_look("after");
    printf("fuzz: %ld pages could be had before, %ld after\n", before, after);
    printf("fuzz: %llu calls made, seed %u: survived\n", (unsigned long long)done, seed);
    reboot(RB_POWER_OFF);
}
