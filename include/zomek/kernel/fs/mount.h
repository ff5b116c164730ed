// The mount table. Filesystems are mounted during start-up and stay until power-off.

#pragma once

#include <zomek/kernel/fs/fs.h>

struct mount_point {
    int ref_count;
    vfs_inode_ptr host_fs_inode; // the directory that is covered
    fs *host_fs;                 // null in a free slot
    fs *target_fs;
};

// Makes `root` the filesystem at "/". Comes before any path is resolved.
[[nodiscard]] int mp_init(fs *root);
[[nodiscard]] int mp_add(fs *target, const char *path);

fs *mp_get_root();

// What is mounted on a directory, and where a filesystem is mounted; null if nothing or nowhere.
fs *mp_get_retained_at(fs *host, vfs_inode_ptr dir);
mount_point *mp_get_retained_mp_of(fs *target);

void vfs_syncfs(fs *fs);
void vfs_sync();
