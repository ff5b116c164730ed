// What a path names, once it has been looked up.

#pragma once

#include <zomek/common/types.h>

struct fs;

// The longest path and the longest link target, each with its NUL.
constexpr size_t MAX_PATH = 256;

enum vfs_entry_type : int {
    VFS_NONE,
    VFS_FILE,
    VFS_DIR,
    VFS_SYMLINK,
    VFS_CHARDEV,
    VFS_BLKDEV,
    VFS_FIFO,
};

// Only its filesystem knows what an inode is. The VFS compares it, stores it and hands it back.
using vfs_inode_ptr = void *;

// The result of looking one name up in one directory. Good while the filesystem stays locked.
struct fs_path {
    vfs_inode_ptr inode;     // null when the name does not exist
    vfs_inode_ptr dir_inode; // where the name was looked up; for a root, the root itself
    void *dir_entry;         // the filesystem's own record; null for a root or a missing name
    vfs_entry_type type;     // VFS_NONE when the name does not exist
    int error;               // why the directory could not be searched, if it could not
};

struct vfs_path {
    struct fs *fs;
    struct fs_path fs_path;

    // The name that was looked up in `dir_inode`. It ends at the first '/' or NUL.
    const char *last_comp;

    // The path ended in a symbolic link, which was followed. `last_comp` then lies in the link's
    // text, which lasts until the task's next resolution, read or write.
    bool through_link;
};

// The length of the path component that starts at `name`.
inline size_t path_component_len(const char *name)
{
    size_t len = 0;
    while (name[len] && name[len] != '/')
        len++;
    return len;
}
