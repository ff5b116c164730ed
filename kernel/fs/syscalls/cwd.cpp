// `str_cwd` begins and ends with '/'. It is worked out from the paths given to chdir, as text, so
// it keeps the names of the links that led there and knows nothing of later renames.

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

// -ENAMETOOLONG, with nothing changed, if there is no room for the final '/'.
static int set_process_str_cwd(process *pi, const char *path)
{
    ASSERT(kmutex_is_curr_task_holding_lock(&pi->fslock));

    size_t len = strlen(path);
    if (path[len - 1] == '/')
        len--;
    if (len + sizeof("/") > sizeof(pi->str_cwd))
        return -ENAMETOOLONG;

    memcpy(pi->str_cwd, path, len);
    strcpy(pi->str_cwd + len, "/");
    return 0;
}

int sys_chdir(user_path upath)
{
    path_buf &path = scratch_path<0>();
    path_buf &abs_path = scratch_path<1>();

    if (int rc = copy_path(path, upath))
        return rc;

    process *pi = get_curr_proc();
    kmutex_guard lock(&pi->fslock);

    resolved_path p;
    if (int rc = p.resolve(path, FS_LOCK_SHARED, FOLLOW_LAST_LINK))
        return rc;
    if (!p.exists())
        return -ENOENT;
    if (p.fs_path.type != VFS_DIR)
        return -ENOTDIR;

    if (int rc = compute_abs_path(path, pi->str_cwd, abs_path, sizeof(abs_path)))
        return rc;
    if (int rc = set_process_str_cwd(pi, abs_path))
        return rc;

    process_set_cwd2_nolock(&p);
    return 0;
}

static int getcwd_nolock(process *pi, user_ptr<char> buf, size_t size)
{
    ASSERT(kmutex_is_curr_task_holding_lock(&pi->fslock));

    if (!buf || !size)
        return -EINVAL;

    const size_t stored_len = strlen(pi->str_cwd);
    if (size <= stored_len)
        return -ERANGE;

    // Only the root keeps its final '/'.
    const size_t len = max<size_t>(stored_len - 1, 1);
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
