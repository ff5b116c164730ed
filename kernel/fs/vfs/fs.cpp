// Filesystem instances and their locks.

#include <zomek/kernel/fs/fs.h>
#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/preempt.h>

static u32 next_device_id;

u32 vfs_get_new_device_id()
{
    return next_device_id++;
}

fs *create_fs_obj(const char *type_name, const fs_ops *fsops, void *device_data, u32 flags)
{
    auto *fs = kalloc_obj<struct fs>();
    if (!fs)
        return nullptr;

    *fs = {
        .fs_type_name = type_name,
        .device_id = vfs_get_new_device_id(),
        .flags = flags,
        .device_data = device_data,
        .fsops = fsops,
    };
    return fs;
}

void destory_fs_obj(fs *fs)
{
    ASSERT(!fs->pss_lock_root);
    kfree_obj(fs);
}

static void check_lockable(const fs *fs)
{
    ASSERT(is_preemption_enabled());
    ASSERT(fs != NULL);
}

void vfs_fs_exlock(fs *fs)
{
    check_lockable(fs);
    ASSERT(fs->fsops->fs_exlock);
    fs->fsops->fs_exlock(fs);
}

void vfs_fs_exunlock(fs *fs)
{
    check_lockable(fs);
    ASSERT(fs->fsops->fs_exunlock);
    fs->fsops->fs_exunlock(fs);
}

void vfs_fs_shlock(fs *fs)
{
    check_lockable(fs);
    ASSERT(fs->fsops->fs_shlock);
    fs->fsops->fs_shlock(fs);
}

void vfs_fs_shunlock(fs *fs)
{
    check_lockable(fs);
    ASSERT(fs->fsops->fs_shunlock);
    fs->fsops->fs_shunlock(fs);
}

void vfs_smart_fs_lock(fs *fs, fs_lock_mode mode)
{
    if (mode == FS_LOCK_EXCLUSIVE)
        vfs_fs_exlock(fs);
    else
        vfs_fs_shlock(fs);
}

void vfs_smart_fs_unlock(fs *fs, fs_lock_mode mode)
{
    if (mode == FS_LOCK_EXCLUSIVE)
        vfs_fs_exunlock(fs);
    else
        vfs_fs_shunlock(fs);
}

void no_lock(fs *) {}
