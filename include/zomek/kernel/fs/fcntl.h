// The flags and commands of the file system calls, as Linux numbers them on i386.

#pragma once

enum : int {
    O_RDONLY = 0,
    O_WRONLY = 1,
    O_RDWR = 2,
    O_ACCMODE = 3,
    O_CREAT = 0x40,
    O_EXCL = 0x80,
    O_NOCTTY = 0x100,
    O_TRUNC = 0x200,
    O_APPEND = 0x400,
    O_NONBLOCK = 0x800,
    O_DSYNC = 0x1000,
    O_ASYNC = 0x2000,
    O_DIRECT = 0x4000,
    O_LARGEFILE = 0x8000,
    O_DIRECTORY = 0x10000,
    O_NOFOLLOW = 0x20000,
    O_NOATIME = 0x40000,
    O_CLOEXEC = 0x80000,
    O_SYNC = 0x100000 | O_DSYNC,
    O_PATH = 0x200000,
    O_TMPFILE = 0x400000 | O_DIRECTORY,
};

// An access mode of 3, which has no name, allows both.
constexpr bool flags_allow_read(int flags)
{
    return (flags & O_ACCMODE) != O_WRONLY;
}

constexpr bool flags_allow_write(int flags)
{
    return (flags & O_ACCMODE) != O_RDONLY;
}

constexpr bool flags_demand_new_file(int flags)
{
    return (flags & O_CREAT) && (flags & O_EXCL);
}

enum : int {
    F_DUPFD = 0,
    F_GETFD = 1,
    F_SETFD = 2,
    F_GETFL = 3,
    F_SETFL = 4,
    F_GETLK = 5, // F_GETLK to F_SETLKW take struct flock, and their 64-bit forms struct flock64
    F_SETLK = 6,
    F_SETLKW = 7,
    F_GETLK64 = 12,
    F_SETLK64 = 13,
    F_SETLKW64 = 14,
    F_OFD_GETLK = 36, // locks of an open file rather than of a process, which are not kept
    F_OFD_SETLK = 37,
    F_OFD_SETLKW = 38,
    F_DUPFD_CLOEXEC = 1030,
};

constexpr int FD_CLOEXEC = 1;

enum : int {
    AT_FDCWD = -100,
    AT_SYMLINK_NOFOLLOW = 0x100,
    AT_REMOVEDIR = 0x200,
    AT_EMPTY_PATH = 0x1000,
};

enum : int {
    SEEK_SET = 0,
    SEEK_CUR = 1,
    SEEK_END = 2,
};
