// The system calls that read or change a file's attributes: its size, its owner and its mode.

#include "copy_path.h"

#include <zomek/kernel/fs/fd_table.h>
#include <zomek/kernel/fs/vfs.h>

// Path calls copy the user's path into the task's scratch buffer and hand that copy to the VFS,
// while descriptor calls look up the handle and give -EBADF if there is none. Calls that come in a
// following and a non-following form share a helper, which takes the choice as a last_link value.
// Stat results are gathered in a kernel struct and reach user memory only once the VFS has
// succeeded.
static int stat_path(user_path upath, user_ptr<stat64> out, last_link link)
{
    path_buf &path = scratch_path();
    if (int rc = copy_path(path, upath))
        return rc;

    // Zeroed first, so that a field the filesystem leaves alone reaches the user as 0 and not as
    // old stack contents.
    stat64 st{};
    if (int rc = vfs_stat64(path, &st, link))
        return rc;
    return out.write(st);
}

int sys_stat64(user_path path, user_ptr<stat64> out)
{
    return stat_path(path, out, FOLLOW_LAST_LINK);
}

int sys_lstat64(user_path path, user_ptr<stat64> out)
{
    return stat_path(path, out, KEEP_LAST_LINK);
}

int sys_fstat64(int fd, user_ptr<stat64> out)
{
    fs_handle *h = get_fs_handle(fd);
    if (!h)
        return -EBADF;

    stat64 st{};
    if (int rc = vfs_fstat64(h, &st))
        return rc;
    return out.write(st);
}

// Tells only whether the file exists.
int sys_access(user_path upath, int /* mode */)
{
    path_buf &path = scratch_path();
    if (int rc = copy_path(path, upath))
        return rc;

    resolved_path p;
    // Resolving can succeed although the last component is missing, so existence is a separate
    // question.
    if (int rc = p.resolve(path, FS_LOCK_SHARED, FOLLOW_LAST_LINK))
        return rc;
    return p.exists() ? 0 : -ENOENT;
}

int sys_ia32_truncate64(user_path upath, u32 len_low, u32 len_high)
{
    // The length arrives in two 32-bit halves: high 1 and low 0 make 4294967296. A high half with
    // its top bit set makes the length negative, which is refused before the path is copied.
    const s64 len = make_u64(len_high, len_low);
    if (len < 0)
        return -EINVAL;

    path_buf &path = scratch_path();
    if (int rc = copy_path(path, upath))
        return rc;
    return vfs_truncate(path, len);
}

int sys_ia32_ftruncate64(int fd, u32 len_low, u32 len_high)
{
    fs_handle *h = get_fs_handle(fd);
    if (!h)
        return -EBADF;

    // The handle comes first here, so a bad descriptor gives -EBADF even with a negative length.
    const s64 len = make_u64(len_high, len_low);
    return len < 0 ? -EINVAL : vfs_ftruncate(h, len);
}

static int chown_path(user_path upath, int owner, int group, last_link link)
{
    path_buf &path = scratch_path();
    if (int rc = copy_path(path, upath))
        return rc;
    return vfs_chown(path, owner, group, link);
}

int sys_chown(user_path path, int owner, int group)
{
    return chown_path(path, owner, group, FOLLOW_LAST_LINK);
}

int sys_lchown(user_path path, int owner, int group)
{
    return chown_path(path, owner, group, KEEP_LAST_LINK);
}

int sys_fchown(int fd, int owner, int group)
{
    fs_handle *h = get_fs_handle(fd);
    return h ? vfs_fchown(h, owner, group) : -EBADF;
}

int sys_chmod(user_path upath, u32 mode)
{
    path_buf &path = scratch_path();
    if (int rc = copy_path(path, upath))
        return rc;
    return vfs_chmod(path, mode);
}

int sys_fchmod(int fd, u32 mode)
{
    fs_handle *h = get_fs_handle(fd);
    if (!h)
        return -EBADF;

    return fs_is_writable(h->fs) ? vfs_fchmod(h, mode) : -EROFS;
}
