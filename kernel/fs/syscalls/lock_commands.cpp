// fcntl's record-lock commands: the ranges that a user's struct flock describes, and the checks
// that come before the locks themselves.

#include "lock_commands.h"

#include <zomek/kernel/fs/record_lock.h>
#include <zomek/kernel/fs/stat.h>
#include <zomek/kernel/fs/vfs.h>

#include <cstddef>

// The layout of commands 5 to 7.
struct linux_flock {
    s16 l_type;
    s16 l_whence;
    s32 l_start;
    s32 l_len;
    s32 l_pid;
};

// The layout of commands 12 to 14, which musl's fcntl() gives.
struct linux_flock64 {
    s16 l_type;
    s16 l_whence;
    s64 l_start;
    s64 l_len;
    s32 l_pid;
};

static_assert(sizeof(linux_flock) == 16);
static_assert(sizeof(linux_flock64) == 24 && offsetof(linux_flock64, l_start) == 4);

constexpr s64 MAX_OFFSET = LOCK_TO_END - 1;

// In the order of their numbers, from F_GETLK or from F_GETLK64.
enum lock_request : int {
    ASK,
    SET,
    SET_OR_WAIT,
};

static int origin_of(fs_handle *h, int whence, s64 *out)
{
    switch (whence) {
    case SEEK_SET:
        *out = 0;
        return 0;
    case SEEK_CUR:
        // A file with no position, such as a pipe, counts from 0.
        *out = max<s64>(vfs_seek(h, 0, SEEK_CUR), 0);
        return 0;
    case SEEK_END: {
        stat64 st{};
        if (int rc = vfs_fstat64(h, &st))
            return rc;
        *out = st.st_size;
        return 0;
    }
    default:
        return -EINVAL;
    }
}

// `len` bytes from `start`, which is counted from `whence`. A length of 0 runs to the end,
// however far the file grows, and a negative one ends the range just before `start`.
static int span_of(fs_handle *h, int whence, s64 start, s64 len, lock_span *out)
{
    s64 origin, first;
    if (int rc = origin_of(h, whence, &origin))
        return rc;
    if (add_overflows(origin, start, &first))
        return -EOVERFLOW;
    if (first < 0)
        return -EINVAL;

    if (len == 0) {
        *out = {u64(first), LOCK_TO_END};
    } else if (len < 0) {
        if (first + len < 0)
            return -EINVAL;
        *out = {u64(first + len), u64(first)};
    } else {
        // Its last byte must have an offset.
        if (len - 1 > MAX_OFFSET - first)
            return -EOVERFLOW;
        *out = {u64(first), u64(first) + u64(len)};
    }
    return 0;
}

// Only setting a lock needs the access that it guards: any descriptor may ask what is in the way.
static bool may_set(const fs_handle *h, lock_type type)
{
    switch (type) {
    case LOCK_READ:
        return flags_allow_read(h->fl_flags);
    case LOCK_WRITE:
        return flags_allow_write(h->fl_flags);
    case LOCK_NONE:
        return true;
    }
    return false;
}

template <typename Flock>
static int describe(const lock_holder &held, Flock *fl)
{
    using offset = decltype(fl->l_start);
    constexpr u64 largest = (u64(1) << (sizeof(offset) * 8 - 1)) - 1;

    const bool to_end = held.span.end == LOCK_TO_END;
    if (held.span.start > largest || (!to_end && held.span.end - 1 > largest))
        return -EOVERFLOW;

    fl->l_type = held.type;
    fl->l_whence = SEEK_SET;
    fl->l_start = offset(held.span.start);
    fl->l_len = to_end ? 0 : offset(held.span.end - held.span.start);
    fl->l_pid = held.pid;
    return 0;
}

template <typename Flock>
static int lock_command(fs_handle *h, lock_request request, user_ptr<Flock> arg)
{
    Flock fl;
    if (int rc = arg.read(&fl))
        return rc;

    lock_span span;
    if (int rc = span_of(h, fl.l_whence, fl.l_start, fl.l_len, &span))
        return rc;

    const auto type = lock_type(fl.l_type);
    if (type != LOCK_READ && type != LOCK_WRITE && (type != LOCK_NONE || request == ASK))
        return -EINVAL;

    if (request == ASK) {
        const lock_holder held = find_conflicting_lock(h, type, span);
        if (held.type == LOCK_NONE)
            fl.l_type = LOCK_NONE; // and the rest stays as it was asked
        else if (int rc = describe(held, &fl))
            return rc;
        return arg.write(fl);
    }

    if (!may_set(h, type))
        return -EBADF;
    return set_record_lock(h, type, span, request == SET_OR_WAIT);
}

int fcntl_record_lock(fs_handle *h, int cmd, ulong arg)
{
    // The lock belongs to the file, so there must be one.
    if (!vfs_get_inode(h))
        return -EBADF;

    if (cmd >= F_GETLK64)
        return lock_command(h, lock_request(cmd - F_GETLK64), user_ptr<linux_flock64>(arg));
    return lock_command(h, lock_request(cmd - F_GETLK), user_ptr<linux_flock>(arg));
}
