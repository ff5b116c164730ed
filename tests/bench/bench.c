// Times the everyday system calls, for scripts/bench to compare kernels by.
//
//     bench [growth] [ROUNDS [SCALE]]
//
// Each row runs ROUNDS batches and prints the median batch's cost of one operation, in nanoseconds
// and in time-stamp counter ticks. Under `-icount shift=0` a tick is one instruction. SCALE (1 to
// 100, by default 100) is the percentage of each row's iterations that a batch runs. With `growth`
// the rows are other ones: each operation twice, once beside little and once beside much, to show
// how its cost grows with the processes, entries and bytes that are there already.
//
// As process 1 the program powers the machine off when it is done.

#include <fcntl.h>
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
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define KB 1024
#define MAX_ROUNDS 31
#define MB (1024 * KB)
#define DIRECTORY "/tmp/bench"
#define FILE_PATH DIRECTORY "/file"
#define CROWD 500            // sleeping processes
#define FULL_DIRECTORY 10000 // entries, the one made and unmade included
#define BIG_FILE (64 * MB)
#define BIG_WRITE (64 * KB)

static const char *self;
static char block[4 * KB];
static char *megabyte; // from the heap, so that exec has no more to clear in the other rows
static int file = -1;
static int to_child[2], from_child[2];
static pid_t partner = -1;

static void fail(const char *what)
{
    perror(what);
    exit(1);
}

static uint64_t ticks(void)
{
    uint32_t low, high;
    __asm__ volatile("rdtsc" : "=a"(low), "=d"(high));
    return (uint64_t)high << 32 | low;
}

static uint64_t clock_ns(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

// The counter at the moment the clock next moves on, so that a clock of coarse ticks is read on
// the edge of one.
static void at_clock_edge(uint64_t *ns, uint64_t *tsc)
{
    const uint64_t start = clock_ns();
    while ((*ns = clock_ns()) == start)
        continue;
    *tsc = ticks();
}

static pid_t start_child(void (*body)(void))
{
    const pid_t pid = fork();
    if (pid < 0)
        fail("fork");
    if (pid == 0) {
        body();
        _exit(0);
    }
    return pid;
}

static void end_child(pid_t pid)
{
    int status;
    if (waitpid(pid, &status, 0) != pid || status != 0) {
        fprintf(stderr, "bench: a child ended with status %#x\n", status);
        exit(1);
    }
}

// The operations, one iteration each.

static void do_getpid(void)
{
    syscall(SYS_getpid);
}

static volatile sig_atomic_t signals_caught;

static void on_signal(int signum)
{
    (void)signum;
    signals_caught++;
}

static void do_signal(void)
{
    kill(partner, SIGUSR1);
}

static void do_nothing(void) {}

static void do_fork(void)
{
    end_child(start_child(do_nothing));
}

static void do_vfork(void)
{
    const pid_t pid = vfork();
    if (pid < 0)
        fail("vfork");
    if (pid == 0) {
        execve(self, (char *[]){(char *)self, "exit", NULL}, (char *[]){NULL});
        _exit(127);
    }
    end_child(pid);
}

static void do_stat(void)
{
    struct stat st;
    if (stat(FILE_PATH, &st) < 0)
        fail("stat");
}

static void do_create(void)
{
    const int fd = open(DIRECTORY "/new", O_CREAT | O_EXCL | O_WRONLY, 0644);
    if (fd < 0)
        fail("open");
    close(fd);
    if (unlink(DIRECTORY "/new") < 0)
        fail("unlink");
}

static void do_write(void)
{
    if (pwrite(file, block, sizeof(block), 0) != sizeof(block))
        fail("pwrite");
}

static void do_read(void)
{
    if (pread(file, block, sizeof(block), 0) != sizeof(block))
        fail("pread");
}

// As a program writes a large buffer: until all of it is in, however many calls that takes.
static void do_write_1m(void)
{
    for (size_t done = 0; done < MB;) {
        const ssize_t put = pwrite(file, megabyte + done, MB - done, done);
        if (put <= 0)
            fail("pwrite");
        done += put;
    }
}

static void do_mmap(void)
{
    enum {
        SIZE = 1024 * KB,
        PAGE = 4 * KB
    };
    char *area = mmap(NULL, SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED)
        fail("mmap");
    for (int at = 0; at < SIZE; at += PAGE)
        area[at] = 1;
    munmap(area, SIZE);
}

static void do_round_trip(void)
{
    char byte = 'x';
    if (write(to_child[1], &byte, 1) != 1 || read(from_child[0], &byte, 1) != 1)
        fail("pipe");
}

static void do_stream(void)
{
    if (write(to_child[1], block, sizeof(block)) != sizeof(block))
        fail("pipe");
}

// Until all of it is in, however many calls that takes.
static void write_all(int fd, const char *bytes, size_t len)
{
    while (len) {
        const ssize_t done = write(fd, bytes, len);
        if (done <= 0)
            fail("write");
        bytes += done;
        len -= done;
    }
}

static void do_append(void)
{
    write_all(file, block, sizeof(block));
}

// One call, where a blocking write puts all it is given.
static void do_stream_64k(void)
{
    write_all(to_child[1], megabyte, BIG_WRITE);
}

// What some rows keep running or lying about while they are timed.

static void echo_bytes(void)
{
    char byte;
    while (read(to_child[0], &byte, 1) == 1)
        write(from_child[1], &byte, 1);
}

static void drain(void)
{
    static char sink[4 * KB];
    while (read(to_child[0], sink, sizeof(sink)) > 0)
        continue;
}

static void open_pipes(void)
{
    if (pipe(to_child) < 0 || pipe(from_child) < 0)
        fail("pipe");
}

// The partner keeps only its own ends, so that it sees the end of the stream when this side closes.
static void start_partner(void (*body)(void))
{
    open_pipes();
    partner = fork();
    if (partner < 0)
        fail("fork");
    if (partner == 0) {
        close(to_child[1]);
        close(from_child[0]);
        body();
        _exit(0);
    }
    close(to_child[0]);
    close(from_child[1]);
}

static void stop_partner(void)
{
    close(to_child[1]);
    close(from_child[0]);
    end_child(partner);
}

static void setup_signal(void)
{
    struct sigaction action = {.sa_handler = on_signal};
    sigaction(SIGUSR1, &action, NULL);
    partner = getpid(); // the handler runs in this process, on return from kill()
}

static void setup_file(void)
{
    file = open(FILE_PATH, O_CREAT | O_RDWR, 0644);
    if (file < 0 || pwrite(file, block, sizeof(block), 0) != sizeof(block))
        fail(FILE_PATH);
}

static void take_megabyte(void)
{
    megabyte = malloc(MB);
    if (!megabyte)
        fail("malloc");
    memset(megabyte, 'z', MB);
}

static void free_megabyte(void)
{
    free(megabyte);
}

static void setup_megabyte(void)
{
    setup_file();
    take_megabyte();
}

static void setup_round_trip(void)
{
    start_partner(echo_bytes);
}

static void setup_stream(void)
{
    start_partner(drain);
}

static void setup_big_stream(void)
{
    take_megabyte();
    setup_stream();
}

static void stop_big_stream(void)
{
    stop_partner();
    free_megabyte();
}

// The crowd sleeps in a read of a pipe that nobody writes, and leaves when its write end closes.
static pid_t crowd[CROWD];
static int crowd_pipe[2];

static void sleep_in_crowd(void)
{
    close(crowd_pipe[1]);
    char byte;
    read(crowd_pipe[0], &byte, 1);
}

static void setup_crowd(void)
{
    if (pipe(crowd_pipe) < 0)
        fail("pipe");
    for (int i = 0; i < CROWD; i++)
        crowd[i] = start_child(sleep_in_crowd);
    close(crowd_pipe[0]);
}

static void dismiss_crowd(void)
{
    close(crowd_pipe[1]);
    for (int i = 0; i < CROWD; i++)
        end_child(crowd[i]);
}

static void entry_path(char *path, int number)
{
    sprintf(path, DIRECTORY "/e%05d", number);
}

static void fill_directory(void)
{
    char path[64];
    for (int i = 1; i < FULL_DIRECTORY; i++) {
        entry_path(path, i);
        const int fd = open(path, O_CREAT | O_EXCL | O_WRONLY, 0644);
        if (fd < 0)
            fail(path);
        close(fd);
    }
}

static void empty_directory(void)
{
    char path[64];
    for (int i = 1; i < FULL_DIRECTORY; i++) {
        entry_path(path, i);
        if (unlink(path) < 0)
            fail(path);
    }
}

static void setup_new_file(void)
{
    file = open(FILE_PATH, O_CREAT | O_TRUNC | O_WRONLY, 0644);
    if (file < 0)
        fail(FILE_PATH);
}

// Appending then goes on through the last megabytes of the big file.
static void setup_big_file(void)
{
    enum {
        LAST_MEGABYTES = 5
    };
    setup_new_file();
    take_megabyte();
    for (int written = 0; written < BIG_FILE / MB - LAST_MEGABYTES; written++)
        write_all(file, megabyte, MB);
    free_megabyte();
}

static void remove_file(void)
{
    close(file);
    file = -1;
    unlink(FILE_PATH);
}

// The tables that a row belongs to.
enum {
    EVERYDAY = 1 << 0,
    GROWTH = 1 << 1, // each operation beside little, and beside much
};

struct row {
    const char *name;
    int tables;
    void (*run)(void);
    int iterations; // in a batch, at a SCALE of 100
    void (*setup)(void);
    void (*teardown)(void);
};

static void check_signals(void)
{
    if (!signals_caught)
        fail("no signal was handled");
    signal(SIGUSR1, SIG_DFL);
}

// A batch of the append rows adds 1 MB: five batches fill the first 5 MB, or the last.
static const struct row rows[] = {
    {.name = "getpid", .tables = EVERYDAY, .run = do_getpid, .iterations = 20000},
    {.name = "signal",
     .tables = EVERYDAY,
     .run = do_signal,
     .iterations = 5000,
     .setup = setup_signal,
     .teardown = check_signals},
    {.name = "fork_exit_wait", .tables = EVERYDAY | GROWTH, .run = do_fork, .iterations = 200},
    {.name = "fork_crowd",
     .tables = GROWTH,
     .run = do_fork,
     .iterations = 200,
     .setup = setup_crowd,
     .teardown = dismiss_crowd},
    {.name = "vfork_exec_wait", .tables = EVERYDAY, .run = do_vfork, .iterations = 200},
    {.name = "stat", .tables = EVERYDAY, .run = do_stat, .iterations = 5000, .setup = setup_file},
    {.name = "create_unlink", .tables = EVERYDAY | GROWTH, .run = do_create, .iterations = 2000},
    {.name = "create_full",
     .tables = GROWTH,
     .run = do_create,
     .iterations = 2000,
     .setup = fill_directory,
     .teardown = empty_directory},
    {.name = "write_4k",
     .tables = EVERYDAY,
     .run = do_write,
     .iterations = 5000,
     .setup = setup_file},
    {.name = "read_4k",
     .tables = EVERYDAY,
     .run = do_read,
     .iterations = 5000,
     .setup = setup_file},
    {.name = "write_1m",
     .tables = EVERYDAY,
     .run = do_write_1m,
     .iterations = 50,
     .setup = setup_megabyte,
     .teardown = free_megabyte},
    {.name = "append_first",
     .tables = GROWTH,
     .run = do_append,
     .iterations = MB / sizeof(block),
     .setup = setup_new_file,
     .teardown = remove_file},
    {.name = "append_last",
     .tables = GROWTH,
     .run = do_append,
     .iterations = MB / sizeof(block),
     .setup = setup_big_file,
     .teardown = remove_file},
    {.name = "mmap_1m", .tables = EVERYDAY, .run = do_mmap, .iterations = 50},
    {.name = "pipe_round_trip",
     .tables = EVERYDAY,
     .run = do_round_trip,
     .iterations = 1000,
     .setup = setup_round_trip,
     .teardown = stop_partner},
    {.name = "pipe_stream_4k",
     .tables = EVERYDAY | GROWTH,
     .run = do_stream,
     .iterations = 5000,
     .setup = setup_stream,
     .teardown = stop_partner},
    {.name = "pipe_stream_64k",
     .tables = EVERYDAY | GROWTH,
     .run = do_stream_64k,
     .iterations = BIG_FILE / BIG_WRITE,
     .setup = setup_big_stream,
     .teardown = stop_big_stream},
};

static int compare(const void *a, const void *b)
{
    const uint64_t x = *(const uint64_t *)a, y = *(const uint64_t *)b;
    return (x > y) - (x < y);
}

static uint64_t median(uint64_t *values, int count)
{
    qsort(values, count, sizeof(*values), compare);
    return values[count / 2];
}

// Runs each row of the table and prints its cost.
static void run_rows(int table, int rounds, int scale)
{
    uint64_t start_ns, start_tsc;
    at_clock_edge(&start_ns, &start_tsc);

    const int count = sizeof(rows) / sizeof(rows[0]);
    uint64_t cost[count];
    for (int r = 0; r < count; r++) {
        const struct row *row = &rows[r];
        if (!(row->tables & table))
            continue;
        const int iterations = row->iterations * scale / 100 ?: 1;
        uint64_t batches[MAX_ROUNDS];

        if (row->setup)
            row->setup();
        row->run(); // a warm-up, so that no batch pays for first use
        for (int b = 0; b < rounds; b++) {
            const uint64_t start = ticks();
            for (int i = 0; i < iterations; i++)
                row->run();
            batches[b] = (ticks() - start) * 1000 / iterations;
        }
        if (row->teardown)
            row->teardown();
        if (file >= 0) {
            close(file);
            file = -1;
        }
        cost[r] = median(batches, rounds);
    }

    uint64_t end_ns, end_tsc;
    at_clock_edge(&end_ns, &end_tsc);
    const double ns_per_tick = (double)(end_ns - start_ns) / (end_tsc - start_tsc);

    // Thousandths of a tick, to keep the digits of the cheap rows.
    for (int r = 0; r < count; r++)
        if (rows[r].tables & table)
            printf("bench %s %.3f %.3f\n", rows[r].name, cost[r] * ns_per_tick / 1000,
                   cost[r] / 1000.0);
}

int main(int argc, char **argv)
{
    self = argv[0];
    if (argc > 1 && !strcmp(argv[1], "exit"))
        return 0;

    // Linux gives process 1 its arguments after "--"; so does this kernel.
    const bool growth = argc > 1 && !strcmp(argv[1], "growth");
    if (growth) {
        argc--;
        argv++;
    }
    const int rounds = argc > 1 ? atoi(argv[1]) : 5;
    const int scale = argc > 2 ? atoi(argv[2]) : 100;
    if (rounds < 1 || rounds > MAX_ROUNDS || scale < 1 || scale > 100) {
        fprintf(stderr, "usage: bench [growth] [ROUNDS (1-%d) [SCALE (1-100)]]\n", MAX_ROUNDS);
        return 2;
    }

    // Linux gives process 1 its console; here it starts with no descriptors.
    struct utsname system;
    uname(&system);
    if (getpid() == 1 && strcmp(system.sysname, "Linux"))
        for (int fd = 0; fd < 3; fd++)
            open("/dev/ttyS0", O_RDWR);
    mkdir(DIRECTORY, 0755);
    memset(block, 'z', sizeof(block));

    run_rows(growth ? GROWTH : EVERYDAY, rounds, scale);
    printf("bench done\n");

    unlink(FILE_PATH);
    if (getpid() == 1)
        reboot(RB_POWER_OFF);
    return 0;
}
