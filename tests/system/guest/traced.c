// Something to trace. It waits until tracing is on, makes calls both sane and hostile, and dies.
// Run with an argument, it only faults, so that the kernel's message quotes its command line.

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include "zomek_cmd.h"

static void on_signal(int signum)
{
    (void)signum;
}

// The kernel's message on the child's fault is `length` characters long.
static void fault_in_child(size_t length)
{
    static const char before[] = "USER PAGE FAULT in attempt to WRITE 0x00000000 (NON present), "
                                 "EIP: 0x08000000, Cmdline: 'traced ";
    char arg[256] = {0};
    memset(arg, 'x', length - strlen(before) - strlen(" '"));

    if (!fork()) {
        execl("/initrd/bin/traced", "traced", arg, (char *)NULL);
        _exit(1);
    }
    wait(NULL);
}

int main(int argc, char **argv)
{
    (void)argv;
    if (argc > 1)
        *(volatile int *)0 = 0;

    for (long on = 0; !(on & 0xFF); usleep(10000))
        syscall(SYS_zomek_cmd, ZOMEK_CMD_GET_VAR_LONG, "__tracing_on", &on);

    char buf[300];
    int fds[2];
    syscall(SYS_pipe, fds);
    writev(fds[1], (struct iovec[]){{"ab\n", 3}, {"\"\1", 2}}, 2);
    readv(fds[0], (struct iovec[]){{buf, 4}, {buf + 4, 100}}, 2);

    const int fd = syscall(SYS_open, "/tmp/traced", O_CREAT | O_TRUNC | O_RDWR, 0644);
    lseek(fd, 1LL << 32 | 5, SEEK_SET);

    // Every pointer and size that a type has to cope with, on a descriptor that takes none.
    memset(buf, 0xFF, sizeof(buf));
    const struct iovec escaped[5] = {{buf, 16}, {buf, INT_MIN}, {NULL, 9}, {buf, -1}, {buf, 1}};
    const void *const pointers[] = {NULL, (void *)1, (void *)0xC0100000, buf, escaped};
    const long sizes[] = {0, 5, 200, -1, INT_MIN};
    const long calls[] = {SYS_read, SYS_write, SYS_readv, SYS_writev};

    for (int call = 0; call < 4; call++)
        for (int p = 0; p < 5; p++)
            for (int size = 0; size < 5; size++)
                syscall(calls[call], -1, pointers[p], sizes[size]);
    for (int p = 0; p < 4; p++)
        syscall(SYS_rename, pointers[p], pointers[3 - p]);

    syscall(SYS_time, NULL);
    fault_in_child(191); // as long as an event holds
    fault_in_child(200);
    syscall(SYS_kill, getpid(), 40000);
    signal(SIGUSR1, on_signal);
    kill(getpid(), SIGUSR1);
    kill(getpid(), SIGTERM);
}
