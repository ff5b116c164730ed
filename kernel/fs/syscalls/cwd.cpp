// `str_cwd` begins and ends with '/'. chdir's resolution works it out as it walks, putting each
// link's target in place of the link, so it is the path of the directory itself and names no link.
// It is text all the same, and knows nothing of later renames.

#include "copy_path.h"

#include <zomek/common/string.h>
#include <zomek/kernel/cwd.h>
#include <zomek/kernel/fs/abs_path.h>
#include <zomek/kernel/fs/resolve.h>
#include <zomek/kernel/sync.h>

void process_set_cwd2_nolock_raw(process *pi, const vfs_path *tp)
{
    ASSERT(tp->fs != NULL);
    ASSERT(tp->fs_path.inode != NULL);

    retain_obj(tp->fs);
    vfs_retain_inode_at(tp);
    pi->cwd = *tp;
}

void process_release_cwd(process *pi)
{
    if (!pi->cwd.fs)
        return;

    vfs_release_inode_at(&pi->cwd);
    release_obj(pi->cwd.fs);
    pi->cwd = {};
}

static void process_set_cwd2_nolock(const vfs_path *tp)
{
    process *pi = get_curr_proc();
    ASSERT(kmutex_is_curr_task_holding_lock(&pi->fslock));
    ASSERT(pi->cwd.fs != NULL);
    ASSERT(pi->cwd.fs_path.inode != NULL);

    process_release_cwd(pi);
    process_set_cwd2_nolock_raw(pi, tp);
}

static void set_process_str_cwd(process *pi, const abs_path &where)
{
    ASSERT(kmutex_is_curr_task_holding_lock(&pi->fslock));
    static_assert(sizeof(pi->str_cwd) == MAX_PATH);
    memcpy(pi->str_cwd, where.text, where.len + 1);
}

int sys_chdir(user_path upath)
{
    path_buf &path = scratch_path<0>();
    abs_path where{scratch_path<1>()};

    if (int rc = copy_path(path, upath))
        return rc;

    process *pi = get_curr_proc();
    kmutex_guard lock(&pi->fslock);

    resolved_path p;
    if (int rc = p.resolve(path, FS_LOCK_SHARED, FOLLOW_LAST_LINK, &where))
        return rc;
    if (!p.exists())
        return -ENOENT;
    if (p.fs_path.type != VFS_DIR)
        return -ENOTDIR;

    // Where no getcwd could say, the process may not be.
    if (!where.fits())
        return -ENAMETOOLONG;

    set_process_str_cwd(pi, where);
    process_set_cwd2_nolock(&p);
    return 0;
}

static int getcwd_nolock(process *pi, user_ptr<char> buf, size_t size)
{
    ASSERT(kmutex_is_curr_task_holding_lock(&pi->fslock));

    if (!buf || !size)
        return -EINVAL;

    // Only the root keeps its final '/'.
    const size_t len = max<size_t>(strlen(pi->str_cwd) - 1, 1);
    if (size <= len)
        return -ERANGE;

    if (buf.write(pi->str_cwd, len) || (buf + len).write('\0'))
        return -EFAULT;
    return len + 1;
}

int sys_getcwd(user_ptr<char> buf, size_t size)
{
    process *pi = get_curr_proc();
    kmutex_guard lock(&pi->fslock);
    return getcwd_nolock(pi, buf, size);
}
