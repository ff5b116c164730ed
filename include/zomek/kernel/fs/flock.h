// Per-file subsystem locks: a file may be written or executed, but not both at once.

#pragma once

#include <zomek/kernel/bintree.h>
#include <zomek/kernel/fs/fs.h>

enum subsystem : int {
    SUBSYS_VFS = 1,
    SUBSYS_EXEC = 2,
};

// At most one for each inode, shared by all holders from the subsystem that came first.
// It retains the filesystem and the inode, so a running program outlives its name.
struct subsys_flock {
    int ref_count;
    bintree_node node; // in fs->pss_lock_root
    subsystem subsys;
    struct fs *fs;
    vfs_inode_ptr inode;
};

// -ETXTBSY while the other subsystem holds the file.
[[nodiscard]] int acquire_subsys_flock(fs *fs, vfs_inode_ptr inode, subsystem subsys,
                                       subsys_flock **out);
[[nodiscard]] int acquire_subsys_flock_h(fs_handle *h, subsystem subsys, subsys_flock **out);

void retain_subsys_flock(subsys_flock *lf);

// The last release may free the file.
void release_subsys_flock(subsys_flock *lf);
