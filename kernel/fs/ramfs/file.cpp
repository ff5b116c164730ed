// What can be done with a handle: reading, writing and seeking.

#include "ramfs_int.h"

#include <zomek/kernel/preempt.h>
#include <zomek/kernel/process_mm.h>

// Moves bytes between a caller's buffer and the page-sized blocks of a file, and moves a handle's
// position; the table at the end hands the work to the VFS. The entry points take the inode's
// rwlock, shared to read or seek and exclusive to write, then call the nolock versions, which the
// vectored calls also use for each vector. Those walk the range page by page with preemption off,
// since page faults look up and fill blocks without taking that lock.
static ssize_t ramfs_read_nolock(fs_handle *h, char *buf, size_t len, u64 *pos)
{
    ramfs_inode *inode = inode_of(h);
    if (inode->type == VFS_DIR)
        return -EISDIR;
    ASSERT(inode->type == VFS_FILE);

    // At or past the end nothing is read, and the test also keeps the unsigned subtraction from
    // wrapping. With a size of 5000, a read of 4096 bytes at 4096 is cut to 904.
    len = *pos < inode->fsize ? min<u64>(len, inode->fsize - *pos) : 0;

    for (size_t done = 0; done < len;) {
        const size_t page_off = *pos % PAGE_SIZE;
        const size_t chunk = min<size_t>(len - done, PAGE_SIZE - page_off);

        preempt_guard no_preempt;
        if (const ramfs_block *b = ramfs_find_block(inode, *pos - page_off))
            memcpy(buf + done, b->page + page_off, chunk);
        else
            bzero(buf + done, chunk);

        done += chunk;
        *pos += chunk;
    }
    return len;
}

static ssize_t ramfs_write_nolock(fs_handle *h, const char *buf, size_t len, u64 *pos)
{
    ramfs_inode *inode = inode_of(h);
    ASSERT(inode->type == VFS_FILE);

    if (h->fl_flags & O_APPEND)
        *pos = inode->fsize;
    if (*pos > RAMFS_MAX_FILE_SIZE - len)
        return -EFBIG;

    for (size_t done = 0; done < len;) {
        const size_t page_off = *pos % PAGE_SIZE;
        const size_t chunk = min<size_t>(len - done, PAGE_SIZE - page_off);
        // A fresh page holds whatever the allocator left there. Unless this chunk covers all of
        // it, the rest must be zeroed, or old kernel memory would show up in the file.
        const auto contents =
            chunk == PAGE_SIZE ? new_page::about_to_be_overwritten : new_page::zeroed;

        // No page fault may fill the same hole, or map a new page before it has been written.
        preempt_guard no_preempt;
        ramfs_block *b = ramfs_find_block(inode, *pos - page_off);
        if (!b && !(b = ramfs_fill_hole(data_of(h->fs), inode, *pos - page_off, contents)))
            return done ? static_cast<ssize_t>(done) : -ENOSPC;

        memcpy(b->page + page_off, buf + done, chunk);
        done += chunk;
        *pos += chunk;
        // The size grows with each page, before preemption comes back, because ramfs_find_block
        // sees nothing at or past it. A block left beyond the size would be missed by the next
        // write, whose insert at the same offset would then fail its assertion.
        inode->fsize = max(inode->fsize, *pos);
    }
    return len;
}

static ssize_t ramfs_read(fs_handle *h, char *buf, size_t len, u64 *pos)
{
    shlock_guard lock(&inode_of(h)->rwlock);
    return ramfs_read_nolock(h, buf, len, pos);
}

// Only a write that changed something moves the file's times.
static ssize_t marking_modified(fs_handle *h, ssize_t written)
{
    if (written > 0)
        ramfs_mark_modified(inode_of(h), coarse_real_time_get_timespec());
    return written;
}

static ssize_t ramfs_write(fs_handle *h, const char *buf, size_t len, u64 *pos)
{
    exlock_guard lock(&inode_of(h)->rwlock);
    return marking_modified(h, ramfs_write_nolock(h, buf, len, pos));
}

// One hold of the lock for all the vectors: no other writer comes between them.
static ssize_t ramfs_readv(fs_handle *h, const iovec *iov, int count)
{
    shlock_guard lock(&inode_of(h)->rwlock);
    return generic_readv(h, iov, count, ramfs_read_nolock);
}

static ssize_t ramfs_writev(fs_handle *h, const iovec *iov, int count)
{
    exlock_guard lock(&inode_of(h)->rwlock);
    return marking_modified(h, generic_writev(h, iov, count, ramfs_write_nolock));
}

static s64 ramfs_seek(fs_handle *h, s64 off, int whence)
{
    ramfs_inode *inode = inode_of(h);
    if (inode->type == VFS_DIR)
        return ramfs_dir_seek(h, off, whence);

    shlock_guard lock(&inode->rwlock);
    const s64 target = seek_target(h, off, whence, inode->fsize);
    // A negative target is an error code, so the position stays where it was.
    if (target >= 0)
        h->h_fpos->off = target;
    return target;
}

constinit const file_ops static_ops_ramfs = {
    .read = ramfs_read,
    .write = ramfs_write,
    .ioctl = no_ioctl,
    .seek = ramfs_seek,
    .mmap = ramfs_mmap,
    .munmap = generic_fs_munmap,
    .readv = ramfs_readv,
    .writev = ramfs_writev,
    .handle_fault = ramfs_handle_fault,
};
