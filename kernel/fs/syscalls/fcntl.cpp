// fcntl: duplication, the flags of a descriptor and of its open file, and record locks.

#include "lock_commands.h"

#include <zomek/kernel/fs/fd_table.h>
#include <zomek/kernel/fs/fs_syscalls.h>
#include <zomek/kernel/fs/handle.h>
#include <zomek/kernel/printk.h>

static int set_status_flags(fs_handle *h, int flags)
{
    constexpr int unsupported = O_ASYNC | O_DIRECT;
    constexpr int changeable = O_APPEND | O_NONBLOCK | O_NOATIME | unsupported;

    if (flags & unsupported)
        return -EINVAL;

    h->fl_flags = (h->fl_flags & ~changeable) | (flags & changeable);
    return 0;
}

int sys_fcntl64(int fd, int cmd, int arg)
{
    fs_handle *h = get_fs_handle(fd);
    if (!h)
        return -EBADF;

    switch (cmd) {
    case F_DUPFD:
    case F_DUPFD_CLOEXEC:
        if (!is_fd_in_valid_range(arg))
            return -EINVAL;
        return dup_to_free_slot(fd, arg, cmd == F_DUPFD_CLOEXEC ? FD_CLOEXEC : 0);
    case F_GETFD:
        return h->fd_flags;
    case F_SETFD:
        h->fd_flags = u16(arg);
        return 0;
    case F_GETFL:
        return h->fl_flags;
    case F_SETFL:
        return set_status_flags(h, arg);
    case F_GETLK:
    case F_SETLK:
    case F_SETLKW:
    case F_GETLK64:
    case F_SETLK64:
    case F_SETLKW64:
        return fcntl_record_lock(h, cmd, static_cast<ulong>(arg));
    case F_OFD_GETLK:
    case F_OFD_SETLK:
    case F_OFD_SETLKW:
        // Refused, as by a kernel that has none: success would leave the program unguarded.
        return -EINVAL;
    default:
        // Owners, signals, leases, notices, pipe sizes, seals and hints among them: a success
        // would tell the program that something was done, or hand it a value never set.
        printk("fcntl64: Ignored unknown cmd %d\n", cmd);
        return -EINVAL;
    }
}
