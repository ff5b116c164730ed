// Measures how the cost of an operation grows with the size of what it works on, so that work
// which grows faster than it should shows. Each line gives a size and the microseconds that one
// operation took at that size, on average over the step that led to it:
//
//     growth files 10000      create, stat, list and unlink in a directory of that many files
//     growth file 64          write, read, seek in and map a file of that many megabytes
//     growth processes 500    fork and exit with that many processes alive
//     growth start            reports that process 1 runs, and powers off
//
// As process 1 it writes to the console, and powers the machine off when done.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define STEPS 10
#define MAX_PROCESSES 8000 // fewer than there are pids

static double now_us(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

static void fail(const char *what)
{
    perror(what);
    exit(1);
}

// Writes may be cut short, here as on Linux.
static void write_all(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written <= 0)
            fail("write");
        data += written;
        size -= written;
    }
}

static void report(const char *what, long size, double started, long operations)
{
    printf("%s %ld %.2f\n", what, size, (now_us() - started) / operations);
}

static void file_name(char *name, long i)
{
    sprintf(name, "d/file-%06ld", i);
}

static void grow_directory(long count)
{
    char name[32];
    struct stat st;
    if (mkdir("d", 0755) < 0)
        fail("mkdir");

    const long step = count / STEPS;
    for (long done = 0; done < count; done += step) {
        double started = now_us();
        for (long i = done; i < done + step; i++) {
            file_name(name, i);
            const int fd = open(name, O_CREAT | O_EXCL | O_WRONLY, 0644);
            if (fd < 0 || close(fd) < 0)
                fail("create");
        }
        report("create", done + step, started, step);

        // The newest names are looked up, so that a list walked from its start costs all it can.
        started = now_us();
        for (long i = done; i < done + step; i++) {
            file_name(name, i);
            if (stat(name, &st) < 0)
                fail("stat");
        }
        report("stat", done + step, started, step);

        // A listing asks for the entries after a position, which must not mean from the start.
        started = now_us();
        DIR *dir = opendir("d");
        long listed = 0;
        if (!dir)
            fail("opendir");
        while (readdir(dir))
            listed++;
        closedir(dir);
        report("list-entry", done + step, started, listed);
    }

    for (long left = count; left > 0; left -= step) {
        const double started = now_us();
        for (long i = left - step; i < left; i++) {
            file_name(name, i);
            if (unlink(name) < 0)
                fail("unlink");
        }
        report("unlink", left, started, step);
    }
    if (rmdir("d") < 0)
        fail("rmdir");
}

static char block[1 << 20];

static void grow_file(long megabytes)
{
    const int fd = open("big", O_CREAT | O_TRUNC | O_RDWR, 0644);
    if (fd < 0)
        fail("open");

    const long step = megabytes / 8;
    const long chunk = 4096;
    for (long size = 0; size < megabytes; size += step) {
        const double started = now_us();
        for (long i = 0; i < step; i++)
            write_all(fd, block, sizeof(block));
        report("write-1m", size + step, started, step);
    }

    // Reads and writes at the far end: what a lookup of the block at an offset costs.
    for (long size = step; size <= megabytes; size += step) {
        double started = now_us();
        for (long i = 0; i < 2048; i++)
            if (pread(fd, block, chunk, (size << 20) - chunk * (i % 256 + 1)) != chunk)
                fail("pread");
        report("pread-4k", size, started, 2048);

        started = now_us();
        for (long i = 0; i < 2048; i++)
            if (pwrite(fd, block, chunk, (size << 20) - chunk * (i % 256 + 1)) != chunk)
                fail("pwrite");
        report("pwrite-4k", size, started, 2048);
    }

    const double started = now_us();
    if (lseek(fd, 0, SEEK_SET) < 0)
        fail("lseek");
    for (long left = megabytes << 20; left > 0;) {
        const ssize_t got = read(fd, block, sizeof(block));
        if (got <= 0)
            fail("read");
        left -= got;
    }
    report("read-1m", megabytes, started, megabytes);

    // A growing mapping of the file, made, read a byte of each page, and undone.
    for (long size = step; size <= megabytes; size += step) {
        const double started = now_us();
        char *map = mmap(NULL, size << 20, PROT_READ, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED)
            fail("mmap");
        volatile char sum = 0;
        for (long page = 0; page < size * 256; page++)
            sum += map[page * 4096];
        if (munmap(map, size << 20) < 0)
            fail("munmap");
        report("mapped-page", size, started, size * 256);
    }

    const double unlinked = now_us();
    if (close(fd) < 0 || unlink("big") < 0)
        fail("unlink");
    report("unlink-whole", megabytes, unlinked, 1);
}

static void grow_processes(long count)
{
    static pid_t children[MAX_PROCESSES];
    const long step = count / STEPS;
    int status;

    if (count > MAX_PROCESSES) {
        fprintf(stderr, "growth: at most %d processes\n", MAX_PROCESSES);
        exit(2);
    }

    for (long alive = 0; alive < count; alive += step) {
        // A short-lived child's fork, exit and wait, among `alive` others.
        double started = now_us();
        for (int i = 0; i < 100; i++) {
            const pid_t pid = fork();
            if (pid == 0)
                _exit(0);
            if (pid < 0 || waitpid(pid, &status, 0) != pid)
                fail("fork");
        }
        report("fork-exit-wait", alive, started, 100);

        started = now_us();
        for (long i = alive; i < alive + step; i++) {
            children[i] = fork();
            if (children[i] == 0)
                for (;;)
                    pause();
            if (children[i] < 0)
                fail("fork");
        }
        report("fork-stay", alive + step, started, step);
    }

    const double started = now_us();
    for (long i = count - 1; i >= 0; i--)
        if (kill(children[i], SIGKILL) < 0 || waitpid(children[i], &status, 0) != children[i])
            fail("kill");
    report("kill-wait", count, started, count);
}

int main(int argc, char **argv)
{
    // Linux gives process 1 its console; this kernel gives it no descriptor at all.
    if (fcntl(1, F_GETFD) < 0)
        for (int fd = 0; fd < 3; fd++)
            open("/dev/ttyS0", O_RDWR);
    setvbuf(stdout, NULL, _IOLBF, 0);
    if (chdir("/tmp") < 0 && chdir("/") < 0)
        fail("chdir");

    const char *what = argc > 1 ? argv[1] : "start";
    const long size = argc > 2 ? atol(argv[2]) : 0;
    if (strcmp(what, "start") && size < STEPS) {
        fprintf(stderr, "growth: a size of at least %d\n", STEPS);
        return 2;
    }

    if (!strcmp(what, "start"))
        puts("process 1 runs");
    else if (!strcmp(what, "files"))
        grow_directory(size);
    else if (!strcmp(what, "file"))
        grow_file(size);
    else if (!strcmp(what, "processes"))
        grow_processes(size);
    else
        return 2;

    puts("done");
    if (getpid() == 1)
        reboot(RB_POWER_OFF);
    return 0;
}
