// Handles: opening or creating a file, duplicating the handle and closing it.

#include "ramfs_int.h"

#include <zomek/kernel/fs/flock.h>
#include <zomek/kernel/preempt.h>

// Checks permissions and flags before it takes anything, then acquires in turn the inode's
// reference, the handle, the lock that writers need and, for a new file, its name in the
// directory. Scope guards undo the earlier steps when a later one returns an error, and are
// cancelled after the last such step. A directory's handles also sit on a list in its inode, which
// open and dup join and close leaves.
static int ramfs_create_checks(int flags, const ramfs_inode *dir)
{
    if (!(flags & O_CREAT))
        return -ENOENT;
    return ramfs_allows(dir, S_IWUSR | S_IXUSR) ? 0 : -EACCES;
}

static int ramfs_open_existing_checks(int flags, const ramfs_inode *dir, const ramfs_inode *i)
{
    const bool writing = flags_allow_write(flags);

    // The order of the checks decides the error: O_CREAT | O_EXCL on an existing file gives
    // -EACCES, not -EEXIST, if the directory lacks its read bit.
    if (!ramfs_allows(dir, S_IRUSR | S_IXUSR) || !ramfs_allows(i, permissions_needed(flags)))
        return -EACCES;
    if ((flags & O_DIRECTORY) && i->type != VFS_DIR)
        return -ENOTDIR;
    if (flags_demand_new_file(flags))
        return -EEXIST;
    if (writing && i->type == VFS_DIR)
        return -EISDIR;
    if ((flags & O_TRUNC) && !writing)
        return -EINVAL;
    return 0;
}

// A directory knows its handles, so that removing an entry can move their cursors off it.
static void join_dir_handles(ramfs_handle *rh)
{
    preempt_guard no_preempt;
    list_add_tail(&rh->inode->handles_list, &rh->dir_handles_node);
}

int ramfs_open(vfs_path *p, fs_handle **out, int flags, u32 mode)
{
    ramfs_inode *dir = as_inode(p->fs_path.dir_inode);
    ramfs_inode *i = as_inode(p->fs_path.inode);
    const bool create = !i;

    if (int rc = i ? ramfs_open_existing_checks(flags, dir, i) : ramfs_create_checks(flags, dir))
        return rc;
    if (create && !(i = ramfs_create_inode_file(data_of(p->fs), mode, dir)))
        return -ENOSPC;

    // The handle's reference. A new file gets its name last, so until then this is all it has.
    ramfs_retain_inode(p->fs, i);
    // The guards run in reverse order, so the handle is freed before the inode's reference goes.
    scope_exit release_inode{[&] { ramfs_release_inode(p->fs, i); }};

    fs_handle *h = vfs_create_new_handle(p->fs, &static_ops_ramfs);
    if (!h)
        return -ENOMEM;
    scope_exit free_handle{[&] { vfs_free_handle(h); }};

    // A new file takes the lock even when it is opened only for reading.
    if (create || flags_allow_write(flags)) {
        if (int rc = acquire_subsys_flock(p->fs, i, SUBSYS_VFS, &h->lf))
            return rc;
    }
    // The lock has no guard of its own, so this failure has to release it by hand.
    if (int rc = create ? ramfs_dir_add_entry(dir, p->last_comp, i) : 0) {
        release_subsys_flock(h->lf);
        return rc;
    }
    if (create)
        ramfs_mark_modified(dir, i->ctime);

    free_handle.cancel();
    release_inode.cancel();

    auto *rh = handle_tail<ramfs_handle>(h);
    rh->inode = i;
    h->special_flags = HANDLE_FL_MMAP_OK;

    if (i->type == VFS_DIR) {
        h->h_fpos->mark.next_entry = i->entries.cursor_at(0);
        join_dir_handles(rh);
    } else if ((flags & O_TRUNC) && !create) {
        // A new file is already empty. The checks have refused O_TRUNC without write access, hence
        // the true for no_perm_check.
        ramfs_inode_truncate_safe(data_of(p->fs), i, 0, true);
    }

    *out = h;
    return 0;
}

int ramfs_on_dup(fs_handle *copy)
{
    if (inode_of(copy)->type == VFS_DIR)
        join_dir_handles(handle_tail<ramfs_handle>(copy));
    return 0;
}

void ramfs_on_close(fs_handle *h)
{
    // This reads the inode through the handle, whose reference must still be held.
    if (inode_of(h)->type == VFS_DIR) {
        preempt_guard no_preempt;
        list_remove(&handle_tail<ramfs_handle>(h)->dir_handles_node);
    }
}
