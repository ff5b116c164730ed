// Something to trace. It waits until tracing is on, makes calls both sane and hostile, and dies.

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include "zomek_cmd.h"

static void on_signal(int signum)
{
    (void)signum;
}

int main(void)
{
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
    syscall(SYS_kill, getpid(), 40000);
    signal(SIGUSR1, on_signal);
    kill(getpid(), SIGUSR1);
    kill(getpid(), SIGTERM);
}
