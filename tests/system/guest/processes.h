// What the suites about processes and signals share.

#pragma once

#include "harness.h"

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>

#define COUNT(array) (sizeof(array) / sizeof((array)[0]))
#define STOPPED_BY(signum) ((signum) << 8 | 0x7F)
#define CONTINUED 0xFFFF

// With a full mask Linux, too, runs one handler at a time.
static inline void catch_signal(int signum, void (*handler)(int))
{
    struct sigaction action = {.sa_handler = handler};
    sigfillset(&action.sa_mask);
    OK(sigaction(signum, &action, NULL));
}

static inline void change_mask(int how, int signum)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signum);
    OK(sigprocmask(how, &set, NULL));
}

static inline bool is_blocked(int signum)
{
    sigset_t set;
    OK(sigprocmask(SIG_BLOCK, NULL, &set));
    return sigismember(&set, signum);
}

static inline bool is_pending(int signum)
{
    sigset_t set;
    OK(sigpending(&set));
    return sigismember(&set, signum);
}

static inline void pause_forever(void)
{
    for (;;)
        pause();
}

// Lets the others run until they block. No check may fail merely because they have not.
static inline void let_others_run(void)
{
    nanosleep(&(struct timespec){.tv_nsec = 12000000}, NULL);
}

static inline int next_status(pid_t child, int options)
{
    int status;
    CHECK_EQ(waitpid(child, &status, options), child);
    return status;
}

// One process waits at a gate until another opens it.
struct gate {
    int fds[2];
};

static inline struct gate new_gate(void)
{
    struct gate gate;
    OK(pipe(gate.fds));
    return gate;
}

static inline void open_gate(struct gate gate)
{
    OK(write(gate.fds[1], "", 1));
}

static inline void wait_at_gate(struct gate gate)
{
    while (read(gate.fds[0], &(char){0}, 1) < 0)
        CHECK_EQ(errno, EINTR);
}

static inline void close_gate(struct gate gate)
{
    close(gate.fds[0]);
    close(gate.fds[1]);
}
