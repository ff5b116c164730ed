// Record locks: the advisory locks of POSIX on ranges of bytes of a file.
//
// A lock is held by a process on a file (an inode of a filesystem), not by a descriptor. So a
// process never conflicts with itself, a forked child holds none of its parent's locks, and the
// locks of a process on a file all go when it closes any of its descriptors of that file.

#pragma once

#include <zomek/common/types.h>

struct fs_handle;

// F_RDLCK, F_WRLCK and F_UNLCK, as Linux numbers them.
enum lock_type : short {
    LOCK_READ = 0,
    LOCK_WRITE = 1,
    LOCK_NONE = 2,
};

// "To the end of the file, however far it grows." No offset reaches it.
constexpr u64 LOCK_TO_END = u64(1) << 63;

// The bytes [start, end).
struct lock_span {
    u64 start;
    u64 end;
};

struct lock_holder {
    lock_type type;
    lock_span span;
    int pid;
};

// The lock of another process that keeps out a lock of this type over the span, the lowest such;
// LOCK_NONE when there is none.
lock_holder find_conflicting_lock(fs_handle *h, lock_type type, lock_span span);

// The current process's locks over the span become `type`; LOCK_NONE removes them. 0, -EAGAIN
// when another process is in the way and `wait` is false, -EINTR, -EDEADLK, or -ENOLCK.
[[nodiscard]] int set_record_lock(fs_handle *h, lock_type type, lock_span span, bool wait);

// For every close of a descriptor.
void release_record_locks(fs_handle *h);
