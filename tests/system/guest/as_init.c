// A process 1 that comes to the end which its argument names.

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

static void start_bystander(void)
{
    if (fork() == 0)
        for (;;)
            continue;
}

// A child takes all memory; then this process writes to a page that it has never written. It is
// the child that must be killed for that page. Powers off if it was, and exits if not.
static int outlive_a_hog(void)
{
    enum {
        PAGE = 4096
    };
    volatile char *const untouched =
        mmap(NULL, PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    int channel[2];
    if (untouched == MAP_FAILED || pipe(channel) < 0)
        return 1;

    const pid_t hog = fork();
    if (hog == 0) {
        volatile char stack[4 * PAGE];
        for (size_t i = 0; i < sizeof(stack); i += PAGE / 2)
            stack[i] = 0;
        syscall(SYS_brk, 0x40000000 - PAGE);
        write(channel[1], "", 1);
        for (;;)
            pause();
    }

    char byte;
    read(channel[0], &byte, 1); // may fail for want of memory: it is the news that counts
    *untouched = 1;

    int status = 0;
    if (waitpid(hog, &status, 0) != hog || !WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL)
        return 2;
    return syscall(SYS_reboot, 0xFEE1DEAD, 0x05121996, 0x4321FEDC);
}

int main(int argc, char **argv)
{
    if (argc < 2)
        return 1;

    if (!strcmp(argv[1], "oom"))
        return outlive_a_hog();

    if (!strcmp(argv[1], "fault"))
        *(volatile char *)0x1000 = 1;

    // Exits with the number of processes that the signal killed.
    if (!strcmp(argv[1], "kill-all")) {
        int killed = 0;
        for (int i = 0; i < 3; i++)
            start_bystander();

        kill(-1, SIGTERM);
        for (int status; wait(&status) > 0;)
            killed += status == SIGTERM;
        return killed;
    }

    start_bystander();
    return syscall(SYS_reboot, 0xFEE1DEAD, 0x05121996, strtoul(argv[1], NULL, 16));
}
