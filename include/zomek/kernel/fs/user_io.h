// Between a user's buffer and a file's read or write operation. The bytes take the way through the
// task's io_copybuf, one buffer's worth at most, unless the file copies for itself.

#pragma once

#include <zomek/kernel/fs/handle.h>
#include <zomek/kernel/task.h>

// A count has to fit in a system call's result.
constexpr size_t MAX_RW_COUNT = INT32_MAX;

// `read` and `write` take a buffer and a length, and give a count or an error.
template <typename Read>
ssize_t read_to_user(fs_handle *h, user_ptr<void> dest, size_t len, Read read)
{
    if (h->special_flags & HANDLE_FL_DIRECT_USER_BUF)
        return read(reinterpret_cast<char *>(dest.addr()), min(len, MAX_RW_COUNT));

    char *buf = get_curr_task()->io_copybuf;
    file_pos *pos = h->h_fpos;
    const u64 start = pos->off;
    const pos_mark mark = pos->mark;

    const ssize_t got = read(buf, min(len, IO_COPYBUF_SIZE));
    if (got <= 0)
        return got;

    // Bytes that never reached the program were not read: a retry must find them.
    if (copy_to_user(dest, buf, got)) {
        pos->off = start;
        pos->mark = mark;
        return -EFAULT;
    }
    return got;
}

template <typename Write>
ssize_t write_from_user(const fs_handle *h, user_ptr<const void> src, size_t len, Write write)
{
    if (h->special_flags & HANDLE_FL_DIRECT_USER_BUF)
        return write(reinterpret_cast<const char *>(src.addr()), min(len, MAX_RW_COUNT));

    char *buf = get_curr_task()->io_copybuf;
    len = min(len, IO_COPYBUF_SIZE);
    return copy_from_user(buf, src, len) ? -EFAULT : write(buf, len);
}
