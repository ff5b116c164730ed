// The in-memory filesystem as the VFS sees it: the instance and its table of operations.

#include "ramfs_int.h"

#include <zomek/kernel/fs/ramfs.h>
#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/layout.h>

// Connects the in-memory filesystem to the VFS through a table of operations, in which the lock
// entries work on the rwlock in the instance's own data. Creation allocates that data, wraps it in
// a filesystem object and then makes the root directory. If one of these fails, the earlier ones
// are undone and the caller gets null.
static vfs_inode_ptr ramfs_getinode(fs_handle *h)
{
    return inode_of(h);
}

static int ramfs_truncate(fs *fs, vfs_inode_ptr inode, u64 len)
{
    // An open with O_TRUNC passes true here, having done its own checks.
    return ramfs_inode_truncate_safe(data_of(fs), as_inode(inode), len, false);
}

static constexpr fs_ops static_fsops_ramfs = {
    .get_entry = ramfs_get_entry,
    .get_inode = ramfs_getinode,
    .open = ramfs_open,
    .on_close = ramfs_on_close,
    .on_dup = ramfs_on_dup,
    .getdents = ramfs_getdents,
    .unlink = ramfs_unlink,
    .stat = ramfs_stat,
    .mkdir = ramfs_mkdir,
    .rmdir = ramfs_rmdir,
    .symlink = ramfs_symlink,
    .readlink = ramfs_readlink,
    .truncate = ramfs_truncate,
    .chmod = ramfs_chmod,
    .rename = ramfs_rename,
    .link = ramfs_link,
    .futimens = ramfs_futimens,
    .chown = ramfs_chown,
    .retain_inode = ramfs_retain_inode,
    .release_inode = ramfs_release_inode,
    .fs_exlock = on_fs_rwlock<ramfs_data, rwlock_wp_exlock>,
    .fs_exunlock = on_fs_rwlock<ramfs_data, rwlock_wp_exunlock>,
    .fs_shlock = on_fs_rwlock<ramfs_data, rwlock_wp_shlock>,
    .fs_shunlock = on_fs_rwlock<ramfs_data, rwlock_wp_shunlock>,
};

fs *ramfs_create(size_t size)
{
    auto *d = kzalloc_obj<ramfs_data>();
    if (!d)
        return nullptr;

    fs *fs = create_fs_obj("ramfs", &static_fsops_ramfs, d, FS_FL_RW);
    if (fs) {
        d->next_inode_num = 1;
        // Rounds down: with 4096-byte pages, a size of 10000 allows 2 blocks, and a size below one
        // page allows none.
        d->max_blocks = size / PAGE_SIZE;
        d->root = ramfs_create_inode_dir(d, 0777, nullptr);
        if (d->root) {
            rwlock_wp_init(&d->rwlock, false);
            return fs;
        }
        // Control then falls to the kfree_obj below, which also serves the case where no
        // filesystem object was made.
        destory_fs_obj(fs);
    }
    kfree_obj(d);
    return nullptr;
}
