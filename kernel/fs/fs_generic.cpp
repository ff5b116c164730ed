// Operations, and pieces of operations, that are the same in several filesystems.

#include <zomek/kernel/fs/fs_generic.h>
#include <zomek/kernel/layout.h>

// Stands in for both retaining and releasing where inodes are not counted. The constant 1 means
// that a release does not look like the last one.
int no_inode_count(fs *, vfs_inode_ptr)
{
    return 1;
}

int no_ioctl(fs_handle *, ulong, user_ptr<void>)
{
    return -EINVAL;
}

ssize_t no_dir_read(fs_handle *, char *, size_t, u64 *)
{
    return -EISDIR;
}

ssize_t no_dir_write(fs_handle *, const char *, size_t, u64 *)
{
    return -EISDIR;
}

int check_open_without_create(const vfs_path *p, int flags)
{
    // A null inode means that the lookup found nothing. Creating it is impossible here, so O_CREAT
    // gets -EROFS instead of -ENOENT.
    if (!p->fs_path.inode)
        return flags & O_CREAT ? -EROFS : -ENOENT;
    return flags_demand_new_file(flags) ? -EEXIST : 0;
}

// Only computes the target and moves nothing. A result past `size` is allowed; a negative or
// overflowing one is not. With size 100 and SEEK_END, -30 gives 70 and -101 gives -EINVAL.
s64 seek_target(const fs_handle *h, s64 off, int whence, u64 size)
{
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)
        return -EINVAL;

    const u64 origin = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? h->h_fpos->off : size;
    s64 target;
    return add_overflows(origin, off, &target) || target < 0 ? -EINVAL : target;
}

// Leaves the mode and size at zero, so the caller has to fill in at least the mode.
stat64 plain_stat(const fs *fs, u64 ino, u32 time)
{
    return {
        .st_dev = fs->device_id,
        .st_nlink = 1,
        .st_blksize = PAGE_SIZE,
        .st_atim = {time},
        .st_mtim = {time},
        .st_ctim = {time},
        .st_ino = ino,
    };
}
