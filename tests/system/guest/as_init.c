// A process 1 that comes to the end which its argument names.

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

static void start_bystander(void)
{
    if (fork() == 0)
        for (;;)
            continue;
}

int main(int argc, char **argv)
{
    if (argc < 2)
        return 1;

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
