// A filesystem as the VFS sees it: an instance, and the table of operations of its type.

#pragma once

#include <zomek/common/ref_count.h>
#include <zomek/common/scope_exit.h>
#include <zomek/kernel/fs/vfs_path.h>

struct fs_handle;
struct k_timespec64;
struct stat64;
struct subsys_flock;

struct vfs_dirent {
    u64 ino;
    vfs_entry_type type;
    u16 name_len; // with the NUL
    const char *name;
};

using get_dents_func_cb = int (*)(const vfs_dirent *entry, void *arg);

// Operations on a vfs_path run with the filesystem locked, exclusively if they may add or remove a
// name. Those on an inode run without the lock when they are reached through a handle.
// Where a slot may be left empty, the remark beside it says what the VFS answers then.
struct fs_ops {
    // Looks up `len` characters, with no NUL after them, in `dir`. Knows "." and "..".
    // A null `dir` asks for the root.
    void (*get_entry)(fs *, vfs_inode_ptr dir, const char *name, size_t len, fs_path *out);
    vfs_inode_ptr (*get_inode)(fs_handle *);

    // Makes a handle, retains its inode and, for a writable regular file, takes its subsys_flock.
    int (*open)(vfs_path *, fs_handle **out, int flags, u32 mode);
    void (*on_close)(fs_handle *);             // optional
    void (*on_close_last_handle)(fs_handle *); // optional; runs when release_inode gave 0
    int (*on_dup)(fs_handle *copy);            // optional; must not sleep

    // Reports entries from the handle's cursor on, under the shared lock. A result of `cb` other
    // than 0 stops the listing with the cursor still at that entry, and is returned.
    int (*getdents)(fs_handle *, get_dents_func_cb cb, void *arg); // -ENOTDIR

    int (*unlink)(vfs_path *);                                       // -EPERM
    int (*stat)(fs *, vfs_inode_ptr, stat64 *out);                   // required
    int (*mkdir)(vfs_path *, u32 mode);                              // -EPERM
    int (*rmdir)(vfs_path *);                                        // -EPERM
    int (*symlink)(const char *target, vfs_path *);                  // -EPERM
    int (*readlink)(vfs_path *, char *buf);                          // -EINVAL; writes no NUL
    int (*truncate)(fs *, vfs_inode_ptr, u64 len);                   // -EROFS
    int (*chmod)(fs *, vfs_inode_ptr, u32 mode);                     // -EPERM
    int (*rename)(fs *, vfs_path *oldp, vfs_path *newp);             // -EPERM
    int (*link)(fs *, vfs_path *oldp, vfs_path *newp);               // -EPERM
    int (*futimens)(fs *, vfs_inode_ptr, const k_timespec64 *times); // -EROFS; atime, then mtime
    int (*chown)(fs *, vfs_inode_ptr, int owner, int group); // 0; gets only root's ids, or -1

    // Whoever keeps an inode past the filesystem's lock retains it. Both return the new count, run
    // with or without the lock, and never sleep. Any holder may turn out to be the last, so it
    // is release_inode that frees an inode with no names left.
    int (*retain_inode)(fs *, vfs_inode_ptr);
    int (*release_inode)(fs *, vfs_inode_ptr);

    void (*syncfs)(fs *); // optional

    void (*fs_exlock)(fs *);
    void (*fs_exunlock)(fs *);
    void (*fs_shlock)(fs *);
    void (*fs_shunlock)(fs *);

    // The filesystem's own lock on one file, held while a subsys_flock exists. Both or neither.
    int (*exlock_noblk)(fs *, vfs_inode_ptr); // -ENOLCK
    int (*exunlock)(fs *, vfs_inode_ptr);     // -ENOLCK
};

enum : u32 {
    FS_FL_RW = 1 << 0,            // can be modified
    FS_FL_DENTS_RESTART = 1 << 1, // getdents has no cursor and always starts at the first entry
};

struct fs {
    int ref_count;               // never frees the instance: only its maker does
    subsys_flock *pss_lock_root; // by inode; guarded by disabling preemption
    const char *fs_type_name;
    u32 device_id;
    u32 flags;
    void *device_data;
    const fs_ops *fsops;
};

// Null when memory runs out. Instances are made during start-up only.
fs *create_fs_obj(const char *type_name, const fs_ops *fsops, void *device_data, u32 flags);
void destory_fs_obj(fs *fs);
u32 vfs_get_new_device_id();

inline bool fs_is_writable(const fs *fs)
{
    return fs->flags & FS_FL_RW;
}

inline fs_path vfs_get_root_entry(fs *fs)
{
    fs_path root;
    fs->fsops->get_entry(fs, nullptr, nullptr, 0, &root);
    return root;
}

inline int vfs_retain_inode(fs *fs, vfs_inode_ptr inode)
{
    return fs->fsops->retain_inode(fs, inode);
}

inline int vfs_release_inode(fs *fs, vfs_inode_ptr inode)
{
    return fs->fsops->release_inode(fs, inode);
}

inline int vfs_retain_inode_at(const vfs_path *p)
{
    return vfs_retain_inode(p->fs, p->fs_path.inode);
}

inline int vfs_release_inode_at(const vfs_path *p)
{
    return vfs_release_inode(p->fs, p->fs_path.inode);
}

// The filesystem's lock keeps its names still. These may sleep.
//
// A task holds one such lock at a time. The order is: the process's fslock, a filesystem's lock,
// the mount table's mutex.
void vfs_fs_exlock(fs *fs);
void vfs_fs_exunlock(fs *fs);
void vfs_fs_shlock(fs *fs);
void vfs_fs_shunlock(fs *fs);

enum fs_lock_mode : bool {
    FS_LOCK_SHARED,
    FS_LOCK_EXCLUSIVE,
};

void vfs_smart_fs_lock(fs *fs, fs_lock_mode mode);
void vfs_smart_fs_unlock(fs *fs, fs_lock_mode mode);

using fs_shlock_guard = lock_guard<fs, vfs_fs_shlock, vfs_fs_shunlock>;

// For all four lock slots of a filesystem whose names never change.
void no_lock(fs *fs);
