// The mount table. The root is not in it, a directory is covered at most once and a filesystem is
// mounted at most once, so there is exactly one way back out of every mounted filesystem.

#include <zomek/common/errno.h>
#include <zomek/kernel/fs/mount.h>
#include <zomek/kernel/fs/resolve.h>
#include <zomek/kernel/sync.h>

constexpr size_t MAX_MOUNT_POINTS = 16;

static fs *mp_root;

// A slot in use retains both its filesystems and the directory that it covers.
static constinit kmutex mp_mutex = unlocked_kmutex(mp_mutex);
static mount_point mps2[MAX_MOUNT_POINTS];

int mp_init(fs *root)
{
    ASSERT(!mp_root);
    retain_obj(root);
    mp_root = root;
    return 0;
}

fs *mp_get_root()
{
    ASSERT(mp_root != NULL);
    return mp_root;
}

static fs *mp_get_at_nolock(const fs *host, vfs_inode_ptr dir)
{
    ASSERT(kmutex_is_curr_task_holding_lock(&mp_mutex));

    for (const mount_point &mp : mps2)
        if (mp.host_fs_inode == dir && mp.host_fs == host)
            return mp.target_fs;
    return nullptr;
}

// With a null `target`, finds a free slot.
static mount_point *mp_get_mp_of_nolock(const fs *target)
{
    for (mount_point &mp : mps2)
        if (mp.target_fs == target)
            return &mp;
    return nullptr;
}

fs *mp_get_retained_at(fs *host, vfs_inode_ptr dir)
{
    kmutex_guard lock(&mp_mutex);

    fs *target = mp_get_at_nolock(host, dir);
    if (target)
        retain_obj(target);
    return target;
}

mount_point *mp_get_retained_mp_of(fs *target)
{
    kmutex_guard lock(&mp_mutex);

    mount_point *mp = mp_get_mp_of_nolock(target);
    if (mp)
        retain_obj(mp);
    return mp;
}

int mp_add(fs *target, const char *path)
{
    resolved_path p;
    if (int rc = p.resolve(path, FS_LOCK_SHARED, FOLLOW_LAST_LINK))
        return rc;
    if (p.fs_path.type != VFS_DIR)
        return -ENOTDIR;

    // A directory that is covered already resolves to the root of what covers it.
    if (p.fs != mp_root && p.fs_path.inode == vfs_get_root_entry(p.fs).inode)
        return -EBUSY;

    kmutex_guard lock(&mp_mutex);

    if (mp_get_at_nolock(p.fs, p.fs_path.inode))
        return -EBUSY;
    if (mp_get_mp_of_nolock(target))
        return -EPERM;

    mount_point *mp = mp_get_mp_of_nolock(nullptr);
    if (!mp)
        return -EMFILE;

    retain_obj(target);
    retain_obj(p.fs);
    vfs_retain_inode_at(&p);
    *mp = {.host_fs_inode = p.fs_path.inode, .host_fs = p.fs, .target_fs = target};
    return 0;
}

void vfs_syncfs(fs *fs)
{
    ASSERT(is_preemption_enabled());

    if (fs_is_writable(fs) && fs->fsops->syncfs)
        fs->fsops->syncfs(fs);
}

void vfs_sync()
{
    ASSERT(is_preemption_enabled());
    kmutex_guard lock(&mp_mutex);

    vfs_syncfs(mp_root);
    for (const mount_point &mp : mps2)
        if (mp.host_fs)
            vfs_syncfs(mp.target_fs);
}
