// Operations, and pieces of operations, that are the same in several filesystems.

#pragma once

#include <zomek/kernel/fs/handle.h>
#include <zomek/kernel/fs/stat.h>
#include <zomek/kernel/rwlock.h>

// For the four lock slots of a filesystem whose device data has an `rwlock`.
template <typename Data, void (*Op)(rwlock_wp *)>
void on_fs_rwlock(fs *fs)
{
    Op(&static_cast<Data *>(fs->device_data)->rwlock);
}

// For retain_inode and release_inode, where inodes are never freed.
int no_inode_count(fs *fs, vfs_inode_ptr inode);

int no_ioctl(fs_handle *h, ulong request, user_ptr<void> arg);             // -EINVAL
ssize_t no_dir_read(fs_handle *h, char *buf, size_t len, u64 *pos);        // -EISDIR
ssize_t no_dir_write(fs_handle *h, const char *buf, size_t len, u64 *pos); // -EISDIR

constexpr fs_path root_fs_path(vfs_inode_ptr root)
{
    return {.inode = root, .dir_inode = root, .type = VFS_DIR};
}

// The owner's permission bits that an open with these flags asks for.
constexpr u32 permissions_needed(int flags)
{
    return (flags_allow_read(flags) ? S_IRUSR : 0u) | (flags_allow_write(flags) ? S_IWUSR : 0u);
}

// What open answers where programs cannot make files: -ENOENT, -EROFS, -EEXIST, or 0 to go on.
[[nodiscard]] int check_open_without_create(const vfs_path *p, int flags);

// Where a seek in a file of `size` bytes leads, or -EINVAL. The handle does not move.
[[nodiscard]] s64 seek_target(const fs_handle *h, s64 off, int whence, u64 size);

// A file with one name, no size and no mode yet, that has not changed since `time`.
stat64 plain_stat(const fs *fs, u64 ino, u32 time);
