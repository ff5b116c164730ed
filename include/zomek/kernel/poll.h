// Waiting for any of several files: poll and select, with Linux's records for i386.

#pragma once

#include <zomek/kernel/user_ptr.h>

struct k_timespec64;
struct k_timeval;

enum : int {
    POLLIN = 0x1,
    POLLPRI = 0x2,
    POLLOUT = 0x4,
    POLLERR = 0x8,
    POLLHUP = 0x10,
    POLLNVAL = 0x20,
    POLLRDNORM = 0x40,
    POLLRDBAND = 0x80,
    POLLWRNORM = 0x100,
    POLLWRBAND = 0x200,
};

struct pollfd {
    int fd;
    u16 events;
    u16 revents;
};

struct k_fd_set {
    u32 bits[32];
};

struct pselect6_sigmask {
    user_ptr<const void> mask;
    size_t size;
};

static_assert(sizeof(pollfd) == 8 && sizeof(k_fd_set) == 128 && sizeof(pselect6_sigmask) == 8);

int sys_poll(user_ptr<pollfd> fds, u32 nfds, int timeout_ms);
int sys_ppoll(user_ptr<pollfd> fds, u32 nfds, user_ptr<const k_timespec64> timeout,
              user_ptr<const void> sigmask, size_t sigsetsize);

int sys_select(int nfds, user_ptr<k_fd_set> readfds, user_ptr<k_fd_set> writefds,
               user_ptr<k_fd_set> exceptfds, user_ptr<k_timeval> timeout);
int sys_pselect6(int nfds, user_ptr<k_fd_set> readfds, user_ptr<k_fd_set> writefds,
                 user_ptr<k_fd_set> exceptfds, user_ptr<k_timespec64> timeout,
                 user_ptr<const pselect6_sigmask> sigmask);
