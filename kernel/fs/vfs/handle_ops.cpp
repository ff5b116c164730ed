// The operations on an open file that move no data, with the answer for each empty slot.
// None takes the filesystem's lock: a filesystem guards its own inodes.

#include <zomek/kernel/fs/vfs.h>
#include <zomek/kernel/preempt.h>
#include <zomek/kernel/process_mm.h>

static void check_may_sleep_on(const fs_handle *h)
{
    ASSERT(is_preemption_enabled());
    ASSERT(h != NULL);
}

s64 vfs_seek(fs_handle *h, s64 off, int whence)
{
    check_may_sleep_on(h);

    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)
        return -EINVAL;
    return h->fops->seek ? h->fops->seek(h, off, whence) : -ESPIPE;
}

int vfs_ioctl(fs_handle *h, ulong request, user_ptr<void> arg)
{
    check_may_sleep_on(h);
    return h->fops->ioctl ? h->fops->ioctl(h, request, arg) : -ENOTTY;
}

int vfs_fstat64(fs_handle *h, stat64 *out)
{
    check_may_sleep_on(h);
    return h->fs->fsops->stat(h->fs, vfs_get_inode(h), out);
}

int vfs_ftruncate(fs_handle *h, u64 len)
{
    const auto truncate = h->fs->fsops->truncate;
    if (!truncate)
        return -EROFS;

    // Only a writable handle holds the lock that says the file is not a running program.
    return flags_allow_write(h->fl_flags) ? truncate(h->fs, vfs_get_inode(h), len) : -EINVAL;
}

int vfs_fsync(fs_handle *h)
{
    check_may_sleep_on(h);

    if (!fs_is_writable(h->fs))
        return -EROFS;
    return h->fops->fsync ? h->fops->fsync(h) : 0;
}

int vfs_fdatasync(fs_handle *h)
{
    check_may_sleep_on(h);

    if (!fs_is_writable(h->fs))
        return -EROFS;
    if (h->fops->fdatasync)
        return h->fops->fdatasync(h);
    return h->fops->fsync ? h->fops->fsync(h) : 0;
}

int vfs_fchmod(fs_handle *h, u32 mode)
{
    const auto chmod = h->fs->fsops->chmod;
    return chmod ? chmod(h->fs, vfs_get_inode(h), mode) : -EPERM;
}

int vfs_fchown(fs_handle *h, int owner, int group)
{
    if (!fs_is_writable(h->fs))
        return -EROFS;
    if (!vfs_ids_stay_root(owner, group))
        return -EPERM;

    const auto chown = h->fs->fsops->chown;
    return chown ? chown(h->fs, vfs_get_inode(h), owner, group) : 0;
}

int vfs_futimens(fs_handle *h, const k_timespec64 *times)
{
    const auto futimens = h->fs->fsops->futimens;
    return futimens ? futimens(h->fs, vfs_get_inode(h), times) : -EROFS;
}

int vfs_mmap(user_mapping *um, page_directory *pdir, int flags)
{
    const file_ops *fops = um->h->fops;
    if (!fops->mmap)
        return -ENODEV;

    ASSERT(fops->munmap != NULL);
    return fops->mmap(um, pdir, flags);
}

int vfs_munmap(user_mapping *um, ulong vaddr, size_t len)
{
    const file_ops *fops = um->h->fops;
    if (!fops->munmap)
        return -ENODEV;

    ASSERT(fops->mmap != NULL);
    return fops->munmap(um, vaddr, len);
}

bool vfs_handle_fault(user_mapping *um, ulong vaddr, bool present, bool write)
{
    const file_ops *fops = um->h->fops;
    return fops->handle_fault && fops->handle_fault(um, vaddr, present, write);
}

bool vfs_read_ready(fs_handle *h)
{
    return h->fops->read_ready ? h->fops->read_ready(h) : flags_allow_read(h->fl_flags);
}

bool vfs_write_ready(fs_handle *h)
{
    return h->fops->write_ready ? h->fops->write_ready(h) : flags_allow_write(h->fl_flags);
}

int vfs_except_ready(fs_handle *h)
{
    return h->fops->except_ready ? h->fops->except_ready(h) : 0;
}

kcond *vfs_get_rready_cond(fs_handle *h)
{
    return h->fops->get_rready_cond ? h->fops->get_rready_cond(h) : nullptr;
}

kcond *vfs_get_wready_cond(fs_handle *h)
{
    return h->fops->get_wready_cond ? h->fops->get_wready_cond(h) : nullptr;
}

kcond *vfs_get_except_cond(fs_handle *h)
{
    return h->fops->get_except_cond ? h->fops->get_except_cond(h) : nullptr;
}
