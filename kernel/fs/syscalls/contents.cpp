// The system calls on what an open file holds: reading, writing, seeking, listing and syncing.
// Those that use the handle's position hold its fpos_guard throughout.

#include <zomek/kernel/fs/fd_table.h>
#include <zomek/kernel/fs/fs_syscalls.h>
#include <zomek/kernel/fs/mount.h>
#include <zomek/kernel/fs/user_io.h>
#include <zomek/kernel/fs/vfs.h>

// Looks up the descriptor's handle, gives -EBADF if there is none, and passes the request to the
// VFS. Reads and writes go through read_to_user and write_from_user, whose callback moves data
// between a kernel buffer and the file. The positioned forms use the same helpers with an offset
// of their own, and the vectored forms share one routine that copies and checks the vectors before
// it takes the handle's position.
int sys_read(int fd, user_ptr<void> dest, size_t count)
{
    fs_handle *h = get_fs_handle(fd);
    if (!h)
        return -EBADF;

    fpos_guard turn(h);
    return read_to_user(h, h->h_fpos, dest, count,
                        [&](char *buf, size_t len) { return vfs_read(h, buf, len); });
}

int sys_write(int fd, user_ptr<const void> src, size_t count)
{
    fs_handle *h = get_fs_handle(fd);
    if (!h)
        return -EBADF;

    fpos_guard turn(h);
    return write_from_user(h, src, count,
                           [&](const char *buf, size_t len) { return vfs_write(h, buf, len); });
}

int sys_pread64(int fd, user_ptr<void> dest, size_t count, u32 off_low, u32 off_high)
{
    // Checked before the descriptor, so a negative offset is -EINVAL even when fd is not open.
    const s64 off = make_u64(off_high, off_low);
    if (off < 0)
        return -EINVAL;

    fs_handle *h = get_fs_handle(fd);
    if (!h)
        return -EBADF;

    // A private position, which is why no fpos_guard is held and the helper gets a null position.
    // It advances by what each callback moved: from 100, a piece of 50 bytes leaves it at 150.
    s64 at = off;
    return read_to_user(h, nullptr, dest, count, [&](char *buf, size_t len) {
        const ssize_t got = vfs_pread(h, buf, len, at);
        // An error is a negative count and must not move the position backwards.
        at += max<ssize_t>(got, 0);
        return got;
    });
}

int sys_pwrite64(int fd, user_ptr<const void> src, size_t count, u32 off_low, u32 off_high)
{
    const s64 off = make_u64(off_high, off_low);
    if (off < 0)
        return -EINVAL;

    fs_handle *h = get_fs_handle(fd);
    if (!h)
        return -EBADF;

    s64 at = off;
    return write_from_user(h, src, count, [&](const char *buf, size_t len) {
        const ssize_t put = vfs_pwrite(h, buf, len, at);
        // A short write counts only for what it wrote: 30 bytes out of 50 advance the position by
        // 30.
        at += max<ssize_t>(put, 0);
        return put;
    });
}

static bool iov_len_overflow(const iovec *iov, int count)
{
    // The byte count is returned as an int in which negative values are errors, so the sum has to
    // fit 31 bits. Two vectors of 1073741824 bytes make 2147483648, one too many.
    s32 total = 0;
    for (int i = 0; i < count; i++)
        if (add_overflows(total, iov[i].iov_len, &total))
            return true;
    return false;
}

static int vectored_io(int fd, user_ptr<const iovec> uiov, int count, decltype(vfs_readv) transfer)
{
    constexpr int MAX_VECTORS = ARGS_COPYBUF_SIZE / sizeof(iovec);
    if (count <= 0 || count > MAX_VECTORS)
        return -EINVAL;

    // The check and the transfer both use this kernel copy, so a change to the user's array in
    // between has no effect.
    auto *iov = reinterpret_cast<iovec *>(get_curr_task()->args_copybuf);
    if (int rc = uiov.read(iov, count))
        return rc;
    if (iov_len_overflow(iov, count))
        return -EINVAL;

    fs_handle *h = get_fs_handle(fd);
    if (!h)
        return -EBADF;

    fpos_guard turn(h);
    return transfer(h, iov, count);
}

int sys_readv(int fd, user_ptr<const iovec> iov, int iovcnt)
{
    return vectored_io(fd, iov, iovcnt, vfs_readv);
}

int sys_writev(int fd, user_ptr<const iovec> iov, int iovcnt)
{
    return vectored_io(fd, iov, iovcnt, vfs_writev);
}

int sys_lseek(int fd, s32 off, int whence)
{
    fs_handle *h = get_fs_handle(fd);
    if (!h)
        return -EBADF;

    fpos_guard turn(h);
    const s64 pos = vfs_seek(h, off, whence);
    // A position of 2147483648 would turn negative in an int and look like an error. Real errors
    // are already negative and pass through.
    return pos > INT32_MAX ? -EOVERFLOW : int(pos);
}

int sys_llseek(int fd, u32 off_high, u32 off_low, user_ptr<s64> result, int whence)
{
    fs_handle *h = get_fs_handle(fd);
    if (!h)
        return -EBADF;

    fpos_guard turn(h);
    // The halves can form a negative offset: 0xFFFFFFFF and 0xFFFFFFF6 stand for -10.
    const s64 pos = vfs_seek(h, make_u64(off_high, off_low), whence);
    // The position goes out through user memory, so the return value carries only 0 or an error.
    return pos < 0 ? int(pos) : result.write(pos);
}

int sys_ioctl(int fd, ulong request, user_ptr<void> arg)
{
    fs_handle *h = get_fs_handle(fd);
    return h ? vfs_ioctl(h, request, arg) : -EBADF;
}

int sys_getdents64(int fd, user_ptr<char> dirp, size_t count)
{
    fs_handle *h = get_fs_handle(fd);
    if (!h)
        return -EBADF;

    fpos_guard turn(h);
    return vfs_getdents64(h, dirp, count);
}

int sys_fsync(int fd)
{
    fs_handle *h = get_fs_handle(fd);
    return h ? vfs_fsync(h) : -EBADF;
}

int sys_fdatasync(int fd)
{
    // A full fsync does at least what fdatasync promises.
    return sys_fsync(fd);
}

int sys_syncfs(int fd)
{
    fs_handle *h = get_fs_handle(fd);
    if (!h)
        return -EBADF;

    vfs_syncfs(h->fs);
    return 0;
}

int sys_sync()
{
    vfs_sync();
    return 0;
}
