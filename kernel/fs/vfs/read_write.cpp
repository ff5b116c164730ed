// Moving bytes through a handle: plain, positioned and vectored.

#include <zomek/kernel/fs/user_io.h>
#include <zomek/kernel/fs/vfs.h>
#include <zomek/kernel/preempt.h>

// Reads and writes here end in the handle's own fops, which get a pointer to the offset to work
// from. The entry points named vfs_ first ask can_read or can_write whether the operation exists
// and the open flags allow it, and answer -EBADF if not. The generic vectored pair skips that
// check, so its callers must have made it.
static bool can_read(const fs_handle *h)
{
    ASSERT(is_preemption_enabled());
    ASSERT(h != NULL);
    return h->fops->read && flags_allow_read(h->fl_flags);
}

static bool can_write(const fs_handle *h)
{
    ASSERT(is_preemption_enabled());
    ASSERT(h != NULL);
    return h->fops->write && flags_allow_write(h->fl_flags);
}

ssize_t vfs_read(fs_handle *h, void *buf, size_t len)
{
    return can_read(h) ? h->fops->read(h, static_cast<char *>(buf), len, &h->h_fpos->off) : -EBADF;
}

ssize_t vfs_write(fs_handle *h, const void *buf, size_t len)
{
    return can_write(h) ? h->fops->write(h, static_cast<const char *>(buf), len, &h->h_fpos->off)
                        : -EBADF;
}

ssize_t vfs_pread(fs_handle *h, void *buf, size_t len, s64 off)
{
    // Tested before access, so a handle that cannot seek gives -ESPIPE even when it is not open
    // for reading.
    if (!h->fops->seek)
        return -ESPIPE;

    // The operation moves this local offset, so the handle's shared position stays where it was.
    u64 pos = off;
    return can_read(h) ? h->fops->read(h, static_cast<char *>(buf), len, &pos) : -EBADF;
}

ssize_t vfs_pwrite(fs_handle *h, const void *buf, size_t len, s64 off)
{
    if (!h->fops->seek)
        return -ESPIPE;

    u64 pos = off;
    return can_write(h) ? h->fops->write(h, static_cast<const char *>(buf), len, &pos) : -EBADF;
}

// Calls `transfer` for each vector until one falls short. Once bytes have moved they must be
// reported, so a later error only ends the call: the caller will meet it again with the next.
template <typename Transfer>
static ssize_t for_each_vector(const iovec *iov, int count, Transfer transfer)
{
    ssize_t total = 0;

    for (const iovec *v = iov; v < iov + count; v++) {
        if (!v->iov_len)
            continue;

        // With vectors of 100, 50 and 200 bytes, a second transfer of 20 ends the call with 120.
        // If the second fails instead, the result is 100; an error is returned only when nothing
        // has moved.
        const ssize_t moved = transfer(*v, total);
        if (moved < 0)
            return total ? total : moved;

        total += moved;
        if (size_t(moved) < v->iov_len)
            break;
    }
    return total;
}

ssize_t generic_readv(fs_handle *h, const iovec *iov, int count, file_read_fn read)
{
    return for_each_vector(iov, count, [&](const iovec &v, ssize_t so_far) -> ssize_t {
        // Zero is short of any vector that gets here, since empty ones are skipped, so the loop
        // stops and returns the total.
        if (so_far && !vfs_read_ready(h))
            return 0; // never wait for more with data in hand

        return read_to_user(h, h->h_fpos, v.iov_base, v.iov_len, [&](char *buf, size_t len) {
            return read(h, buf, len, &h->h_fpos->off);
        });
    });
}

ssize_t generic_writev(fs_handle *h, const iovec *iov, int count, file_write_fn write)
{
    return for_each_vector(iov, count, [&](const iovec &v, ssize_t) {
        return write_from_user(h, v.iov_base, v.iov_len, [&](const char *buf, size_t len) {
            return write(h, buf, len, &h->h_fpos->off);
        });
    });
}

ssize_t vfs_readv(fs_handle *h, const iovec *iov, int count)
{
    if (!can_read(h))
        return -EBADF;

    // can_read has already proved that fops->read is set, which the fallback relies on. A handle
    // with readv but no read is therefore refused above.
    return h->fops->readv ? h->fops->readv(h, iov, count)
                          : generic_readv(h, iov, count, h->fops->read);
}

ssize_t vfs_writev(fs_handle *h, const iovec *iov, int count)
{
    if (!can_write(h))
        return -EBADF;

    return h->fops->writev ? h->fops->writev(h, iov, count)
                           : generic_writev(h, iov, count, h->fops->write);
}
