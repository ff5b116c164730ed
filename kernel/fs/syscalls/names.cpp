// The system calls that add, move and remove names.

#include "copy_path.h"

#include <zomek/kernel/fs/vfs.h>

int sys_mkdir(user_path upath, u32 mode)
{
    path_buf &path = scratch_path();
    if (int rc = copy_nonnull_path(path, upath))
        return rc;
    return vfs_mkdir(path, mode & ~get_curr_proc()->umask);
}

int sys_rmdir(user_path upath)
{
    path_buf &path = scratch_path();
    if (int rc = copy_nonnull_path(path, upath))
        return rc;
    return vfs_rmdir(path);
}

int sys_unlink(user_path upath)
{
    path_buf &path = scratch_path();
    if (int rc = copy_nonnull_path(path, upath))
        return rc;
    return vfs_unlink(path);
}

int sys_symlink(user_path utarget, user_path ulinkpath)
{
    path_buf &target = scratch_path<0>();
    path_buf &linkpath = scratch_path<1>();

    if (int rc = copy_path(target, utarget))
        return rc;
    if (int rc = copy_path(linkpath, ulinkpath))
        return rc;

    return *target && *linkpath ? vfs_symlink(target, linkpath) : -ENOENT;
}

int sys_readlink(user_path upath, user_ptr<char> buf, size_t size)
{
    path_buf &path = scratch_path<0>();
    path_buf &target = scratch_path<1>();

    if (int rc = copy_path(path, upath))
        return rc;

    const int len = vfs_readlink(path, target);
    if (len < 0)
        return len;

    const size_t count = min<size_t>(len, size);
    return buf.write(target, count) ? -EFAULT : int(count);
}

static int call_rename_or_link(user_path uoldpath, user_path unewpath, decltype(vfs_rename) op)
{
    path_buf &oldpath = scratch_path<0>();
    path_buf &newpath = scratch_path<1>();

    const int old_rc = copy_path(oldpath, uoldpath);
    const int new_rc = copy_path(newpath, unewpath);

    if (old_rc == -EFAULT || new_rc == -EFAULT)
        return -EFAULT;
    if (old_rc || new_rc)
        return -ENAMETOOLONG;

    return op(oldpath, newpath);
}

int sys_rename(user_path oldpath, user_path newpath)
{
    return call_rename_or_link(oldpath, newpath, vfs_rename);
}

int sys_link(user_path oldpath, user_path newpath)
{
    return call_rename_or_link(oldpath, newpath, vfs_link);
}

// Only start-up mounts, and nothing unmounts.

int sys_mount()
{
    return -ENOSYS;
}

int sys_umount()
{
    return -ENOSYS;
}
