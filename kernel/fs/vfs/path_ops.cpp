// The operations on paths. Each resolves its path, makes the checks that are the same for every
// filesystem, and calls the filesystem with its lock still held.

#include <zomek/common/string.h>
#include <zomek/kernel/fs/flock.h>
#include <zomek/kernel/fs/vfs.h>

// `op` is a slot that changes the filesystem, and `if_empty` the answer when there is none.
template <typename Op>
static int check_can_modify(const fs *fs, Op op, int if_empty)
{
    if (!op)
        return if_empty;
    return fs_is_writable(fs) ? 0 : -EROFS;
}

// The path leads nowhere, yet its own last name is taken: by a link.
static bool is_dangling_link(const resolved_path &p)
{
    return p.through_link && !p.exists();
}

static bool is_name_taken(const resolved_path &p)
{
    return p.exists() || is_dangling_link(p);
}

// Resolved without following the last link, a path still leads through one when a final '/' asks
// for the link's directory. The name is the link's all the same, and a call that removes or moves
// a directory's name must not take that directory for it.
static bool is_slashed_link(const resolved_path &p)
{
    return p.through_link;
}

// A name written with a final '/' is a directory's, so nothing else may be made under it.
static bool ends_in_slash(const char *path)
{
    const size_t len = strlen(path);
    return len && path[len - 1] == '/';
}

int vfs_open(const char *path, fs_handle **out, int flags, u32 mode)
{
    resolved_path p;
    const last_link link = flags & O_NOFOLLOW ? KEEP_LAST_LINK : FOLLOW_LAST_LINK;
    if (int rc = p.resolve(path, FS_LOCK_EXCLUSIVE, link))
        return rc;

    const vfs_entry_type type = p.fs_path.type;
    if ((flags & O_DIRECTORY) && type != VFS_DIR)
        return -ENOTDIR;
    if (type == VFS_SYMLINK) // kept by O_NOFOLLOW, which refuses it
        return flags_demand_new_file(flags) ? -EEXIST : -ELOOP;
    if ((flags & O_CREAT) && (flags & O_EXCL) && is_dangling_link(p))
        return -EEXIST;
    if ((flags & O_CREAT) && !p.exists() && ends_in_slash(path))
        return -EISDIR;

    fs_handle *hb;
    if (int rc = p.fs->fsops->open(&p, &hb, flags, mode))
        return rc;

    hb->fl_flags = flags;
    if (flags & O_CLOEXEC)
        hb->fd_flags |= FD_CLOEXEC;

    if (type == VFS_FILE && flags_allow_write(flags) && fs_is_writable(p.fs) &&
        !(hb->special_flags & HANDLE_FL_NO_FLOCK))
        ASSERT(hb->lf != NULL);

    retain_obj(p.fs);
    *out = hb;
    return 0;
}

int vfs_stat64(const char *path, stat64 *out, last_link link)
{
    resolved_path p;
    if (int rc = p.resolve(path, FS_LOCK_SHARED, link))
        return rc;

    return p.exists() ? p.fs->fsops->stat(p.fs, p.fs_path.inode, out) : -ENOENT;
}

int vfs_mkdir(const char *path, u32 mode)
{
    resolved_path p;
    if (int rc = p.resolve(path, FS_LOCK_EXCLUSIVE, KEEP_LAST_LINK))
        return rc;
    if (int rc = check_can_modify(p.fs, p.fs->fsops->mkdir, -EPERM))
        return rc;

    return is_name_taken(p) ? -EEXIST : p.fs->fsops->mkdir(&p, mode);
}

int vfs_symlink(const char *target, const char *linkpath)
{
    resolved_path p;
    if (int rc = p.resolve(linkpath, FS_LOCK_EXCLUSIVE, KEEP_LAST_LINK))
        return rc;
    if (int rc = check_can_modify(p.fs, p.fs->fsops->symlink, -EPERM))
        return rc;

    if (is_name_taken(p))
        return -EEXIST;
    return ends_in_slash(linkpath) ? -ENOENT : p.fs->fsops->symlink(target, &p);
}

static int remove_name(const char *path, decltype(&fs_ops::unlink) slot)
{
    resolved_path p;
    if (int rc = p.resolve(path, FS_LOCK_EXCLUSIVE, KEEP_LAST_LINK))
        return rc;

    const auto remove = p.fs->fsops->*slot;
    if (int rc = check_can_modify(p.fs, remove, -EPERM))
        return rc;
    if (slot == &fs_ops::rmdir && is_slashed_link(p))
        return -ENOTDIR;

    return p.exists() ? remove(&p) : -ENOENT;
}

int vfs_rmdir(const char *path)
{
    return remove_name(path, &fs_ops::rmdir);
}

int vfs_unlink(const char *path)
{
    return remove_name(path, &fs_ops::unlink);
}

int vfs_truncate(const char *path, s64 len)
{
    resolved_path p;
    if (int rc = p.resolve(path, FS_LOCK_SHARED, FOLLOW_LAST_LINK))
        return rc;
    if (int rc = check_can_modify(p.fs, p.fs->fsops->truncate, -EROFS))
        return rc;
    if (!p.exists())
        return -ENOENT;

    subsys_flock *lf;
    if (int rc = acquire_subsys_flock(p.fs, p.fs_path.inode, SUBSYS_VFS, &lf))
        return rc;
    scope_exit unlock{[&] { release_subsys_flock(lf); }};

    return p.fs->fsops->truncate(p.fs, p.fs_path.inode, len);
}

int vfs_readlink(const char *path, char *buf)
{
    resolved_path p;
    if (int rc = p.resolve(path, FS_LOCK_SHARED, KEEP_LAST_LINK))
        return rc;
    if (!p.fs->fsops->readlink)
        return -EINVAL;

    return p.exists() ? p.fs->fsops->readlink(&p, buf) : -ENOENT;
}

int vfs_chown(const char *path, int owner, int group, last_link link)
{
    resolved_path p;
    if (int rc = p.resolve(path, FS_LOCK_SHARED, link))
        return rc;
    if (!p.exists())
        return -ENOENT;
    if (!fs_is_writable(p.fs))
        return -EROFS;
    if (!vfs_ids_stay_root(owner, group))
        return -EPERM;

    const auto chown = p.fs->fsops->chown;
    return chown ? chown(p.fs, p.fs_path.inode, owner, group) : 0;
}

int vfs_chmod(const char *path, u32 mode)
{
    resolved_path p;
    if (int rc = p.resolve(path, FS_LOCK_SHARED, FOLLOW_LAST_LINK))
        return rc;
    if (int rc = check_can_modify(p.fs, p.fs->fsops->chmod, -EPERM))
        return rc;

    return p.exists() ? p.fs->fsops->chmod(p.fs, p.fs_path.inode, mode) : -ENOENT;
}

int vfs_utimens(const char *path, const k_timespec64 *times)
{
    resolved_path p;
    if (int rc = p.resolve(path, FS_LOCK_EXCLUSIVE, FOLLOW_LAST_LINK))
        return rc;
    if (!p.fs->fsops->futimens)
        return -EROFS;

    return p.exists() ? p.fs->fsops->futimens(p.fs, p.fs_path.inode, times) : -ENOENT;
}

// A task holds one filesystem lock at a time, so the old path is unlocked while the new one is
// resolved, and anything may happen to it then. What is carried across is its directory, retained,
// and its name, which is looked up again.
static int vfs_rename_or_link(const char *oldpath, const char *newpath,
                              decltype(&fs_ops::rename) slot, int if_dangling, int if_slashed)
{
    resolved_path found;
    if (int rc = found.resolve(oldpath, FS_LOCK_SHARED, KEEP_LAST_LINK))
        return rc;
    if (!found.exists())
        return -ENOENT;
    const bool old_is_slashed_link = is_slashed_link(found);

    char name[MAX_PATH];
    const size_t len = path_component_len(found.last_comp);
    ASSERT(len < sizeof(name));
    memcpy(name, found.last_comp, len);
    name[len] = '\0';

    fs *fs = found.fs;
    vfs_inode_ptr dir = found.fs_path.dir_inode;
    vfs_path oldp{.fs = fs, .fs_path = found.fs_path, .last_comp = name};

    retain_obj(fs);
    vfs_retain_inode(fs, dir);
    scope_exit release{[&] {
        vfs_release_inode(fs, dir);
        release_obj(fs);
    }};
    found.release();

    resolved_path newp;
    if (int rc = newp.resolve(newpath, FS_LOCK_EXCLUSIVE, KEEP_LAST_LINK))
        return rc;
    if (newp.fs != fs)
        return -EXDEV;

    const auto op = fs->fsops->*slot;
    if (int rc = check_can_modify(fs, op, -EPERM))
        return rc;
    if (slot == &fs_ops::rename && (old_is_slashed_link || is_slashed_link(newp)))
        return -ENOTDIR;
    if (is_dangling_link(newp))
        return if_dangling;

    // A root has no entry to lose.
    if (oldp.fs_path.dir_entry)
        fs->fsops->get_entry(fs, dir, name, len, &oldp.fs_path);

    if (!oldp.fs_path.inode)
        return -ENOENT;
    if (oldp.fs_path.type != VFS_DIR && !newp.exists() && ends_in_slash(newpath))
        return if_slashed;
    return op(fs, &oldp, &newp);
}

int vfs_rename(const char *oldpath, const char *newpath)
{
    return vfs_rename_or_link(oldpath, newpath, &fs_ops::rename, -ENOTDIR, -ENOTDIR);
}

int vfs_link(const char *oldpath, const char *newpath)
{
    return vfs_rename_or_link(oldpath, newpath, &fs_ops::link, -EEXIST, -ENOENT);
}
