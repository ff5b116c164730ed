// Between a user's buffer and a file's read or write operation. The bytes take the way through the
// task's io_copybuf, unless the file copies for itself.
//
// A seekable file is read and written a buffer's worth at a time until the call is done, the file
// ends or a step fails. A read of anything else gives what one step gives, since another step could
// wait for more; a write to it goes on while each step is taken whole, until a signal comes.
// Bytes that have moved are reported, and an error after them waits for the next call.

#pragma once

#include <zomek/kernel/fs/handle.h>
#include <zomek/kernel/signal.h>
#include <zomek/kernel/task.h>

// A count has to fit in a system call's result.
constexpr size_t MAX_RW_COUNT = INT32_MAX;

// `read` and `write` take a buffer and a length, and give a count or an error. `moved` is the
// position that `read` advances, the handle's own, or null for one that keeps an offset of its own.
template <typename Read>
ssize_t read_to_user(fs_handle *h, file_pos *moved, user_ptr<void> dest, size_t len, Read read)
{
    len = min(len, MAX_RW_COUNT);
    if (h->special_flags & HANDLE_FL_DIRECT_USER_BUF)
        return read(reinterpret_cast<char *>(dest.addr()), len);

    char *buf = get_curr_task()->io_copybuf;
    size_t done = 0;
    do {
        const size_t step = min(len - done, IO_COPYBUF_SIZE);
        const u64 off = moved ? moved->off : 0;
        const pos_mark mark = moved ? moved->mark : pos_mark{};

        const ssize_t got = read(buf, step);
        if (got <= 0)
            return done ? done : got;

        // Bytes that never reached the program were not read: a retry must find them.
        if (copy_to_user(dest.as<char>() + done, buf, got)) {
            if (moved) {
                moved->off = off;
                moved->mark = mark;
            }
            return done ? done : -EFAULT;
        }

        done += got;
        if (size_t(got) < step)
            break;
    } while (done < len && handle_is_seekable(h));
    return done;
}

template <typename Write>
ssize_t write_from_user(fs_handle *h, user_ptr<const void> src, size_t len, Write write)
{
    len = min(len, MAX_RW_COUNT);
    if (h->special_flags & HANDLE_FL_DIRECT_USER_BUF)
        return write(reinterpret_cast<const char *>(src.addr()), len);

    char *buf = get_curr_task()->io_copybuf;
    size_t done = 0;
    do {
        const size_t step = min(len - done, IO_COPYBUF_SIZE);
        if (copy_from_user(buf, src.as<const char>() + done, step))
            return done ? done : -EFAULT;

        const ssize_t put = write(buf, step);
        if (put <= 0)
            return done ? done : put;

        done += put;
        if (size_t(put) < step)
            break;
    } while (done < len && (handle_is_seekable(h) || !pending_signals()));
    return done;
}
