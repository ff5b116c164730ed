// Process 1: fills /bin, keeps a shell on each terminal, collects orphans, and stops the machine
// when BusyBox's halt, poweroff or reboot asks for it.

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define BUSYBOX "/initrd/bin/busybox"
#define MAX_TERMINALS 9

struct terminal {
    char path[16];
    pid_t shell; // not positive while there is none
    time_t started;
};

static struct terminal terminals[MAX_TERMINALS];
static int terminal_count;
static sigset_t no_signals;

static void attach_standard_files(const char *path)
{
    for (int fd = 0; fd < 3; fd++) {
        close(fd);
        open(path, O_RDWR);
    }
}

static void fill_bin(void)
{
    static const char *const debug_tools[] = {"/bin/dp", "/bin/tracer", "/bin/ps", "/bin/selftest"};

    // The ramdisk is FAT, which has no links.
    mkdir("/bin", 0755);
    for (size_t i = 0; i < sizeof(debug_tools) / sizeof(debug_tools[0]); i++)
        symlink("/initrd/bin/diag", debug_tools[i]);

    const pid_t pid = vfork();
    if (pid == 0) {
        execl(BUSYBOX, BUSYBOX, "--install", "-s", "/bin", NULL);
        _exit(127);
    }

    int status;
    if (pid < 0 || waitpid(pid, &status, 0) < 0 || status != 0)
        fputs("init: cannot link BusyBox's applets into /bin\n", stderr);
}

// There are no video ttys when the console is the first serial port.
static void find_terminals(void)
{
    struct stat st;
    for (; terminal_count < MAX_TERMINALS; terminal_count++) {
        char *path = terminals[terminal_count].path;
        sprintf(path, "/dev/tty%d", terminal_count + 1);
        if (stat(path, &st) < 0)
            break;
    }

    if (terminal_count == 0)
        terminals[terminal_count++] = (struct terminal){.path = "/dev/ttyS0"};
}

static void start_shell(struct terminal *t)
{
    // A shell that cannot start must not keep the machine busy.
    const int too_soon = time(NULL) == t->started;
    t->started = time(NULL) + too_soon;

    t->shell = fork();
    if (t->shell != 0)
        return;

    sleep(too_soon);
    setsid();
    attach_standard_files(t->path);
    ioctl(STDIN_FILENO, TIOCSCTTY, 0);
    sigprocmask(SIG_SETMASK, &no_signals, NULL);

    execl(BUSYBOX, "sh", NULL);
    perror("init: " BUSYBOX);
    _exit(127);
}

// False when a fork failed, for want of memory, and has to be tried again.
static int start_missing_shells(void)
{
    int all_started = 1;
    for (struct terminal *t = terminals; t < terminals + terminal_count; t++) {
        if (t->shell <= 0)
            start_shell(t);
        all_started &= t->shell > 0;
    }
    return all_started;
}

static void collect_children(void)
{
    for (pid_t pid; (pid = waitpid(-1, NULL, WNOHANG)) > 0;)
        for (struct terminal *t = terminals; t < terminals + terminal_count; t++)
            if (t->shell == pid)
                t->shell = 0;
}

static void on_signal(int signum)
{
    if (signum == SIGUSR1)
        reboot(RB_HALT_SYSTEM);
    else if (signum == SIGUSR2)
        reboot(RB_POWER_OFF);
    else if (signum == SIGTERM)
        reboot(RB_AUTOBOOT);
}

// They are blocked except in sigsuspend(), so that none comes between a look and the sleep.
static void catch_signals(void)
{
    static const int signals[] = {SIGCHLD, SIGUSR1, SIGUSR2, SIGTERM};
    sigset_t caught;

    sigemptyset(&no_signals);
    sigemptyset(&caught);
    for (size_t i = 0; i < sizeof(signals) / sizeof(signals[0]); i++) {
        sigaction(signals[i], &(struct sigaction){.sa_handler = on_signal}, NULL);
        sigaddset(&caught, signals[i]);
    }
    sigprocmask(SIG_BLOCK, &caught, NULL);
}

int main(void)
{
    if (getpid() != 1) {
        fputs("init: must be process 1\n", stderr);
        return 1;
    }

    attach_standard_files("/dev/console");
    setenv("PATH", "/bin:/initrd/bin", 1);
    fill_bin();
    find_terminals();
    catch_signals();

    for (;;) {
        collect_children();
        if (start_missing_shells())
            sigsuspend(&no_signals);
        else
            sleep(1);
    }
}
