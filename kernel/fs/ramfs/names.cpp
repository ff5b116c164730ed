// The operations that add, remove and move names. All but readlink hold the filesystem's lock
// exclusively.

#include "ramfs_int.h"

#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/task.h>

// Creates, links, removes and renames directory entries, working on paths already resolved to a
// directory, an entry and an inode, which is null when the name is free. Creation makes the inode
// first and then names it, undoing everything if that fails. Removal by rmdir, unlink and rename
// ends in remove_name, where an inode with no names and no holders is destroyed. Rename is built
// from the same steps, in an order that keeps the moved inode linked throughout.
static ramfs_inode *inode_at(const vfs_path *p)
{
    return as_inode(p->fs_path.inode);
}

static ramfs_inode *dir_at(const vfs_path *p)
{
    return as_inode(p->fs_path.dir_inode);
}

static ramfs_entry *entry_at(const vfs_path *p)
{
    return static_cast<ramfs_entry *>(p->fs_path.dir_entry);
}

static bool rwlock_wp_holding_exlock(const rwlock_wp *rw)
{
    return rw->ex_owner == get_curr_task();
}

// The root has no entry, and "." and ".." are not a directory's own: none can be taken away.
static bool is_removable_name(const vfs_path *p)
{
    const ramfs_entry *e = entry_at(p);
    return e && !is_dot_or_dotdot(e->name, e->name_len - 1);
}

// The inode goes too, unless it has another name or a holder.
static void remove_name(const vfs_path *p, const k_timespec64 &now)
{
    ramfs_data *d = data_of(p->fs);
    ramfs_inode *i = inode_at(p);
    ASSERT(rwlock_wp_holding_exlock(&d->rwlock));

    // Removing the entry may drop the last link, yet the inode is still touched below. This
    // reference keeps it alive until the release, which destroys it if neither links nor other
    // references remain.
    ramfs_retain_inode(p->fs, i);
    ramfs_dir_remove_entry(dir_at(p), entry_at(p));
    ramfs_mark_modified(dir_at(p), now);
    ramfs_mark_changed(i, now);
    if (i->parent_dir == dir_at(p))
        i->parent_dir = d->root; // nothing keeps that directory alive for this inode any more
    ramfs_release_inode(p->fs, i);
}

// Gives a new inode its first name, or destroys it.
static int name_new_inode(const vfs_path *p, ramfs_inode *i)
{
    if (!i)
        return -ENOSPC;

    const int rc = ramfs_dir_add_entry(dir_at(p), p->last_comp, i);
    if (rc) {
        // A new directory already counts one link from its own "." and has added one to its parent
        // through "..". Both must be undone first, as ramfs_destroy_inode asserts no links and no
        // entries.
        if (i->type == VFS_DIR)
            ramfs_dir_remove_dots(i);
        ramfs_destroy_inode(data_of(p->fs), i);
    } else {
        ramfs_mark_modified(dir_at(p), i->ctime);
    }
    return rc;
}

int ramfs_mkdir(vfs_path *p, u32 mode)
{
    if (inode_at(p))
        return -EEXIST;
    if (!ramfs_allows(dir_at(p), S_IWUSR | S_IXUSR))
        return -EACCES;

    return name_new_inode(p, ramfs_create_inode_dir(data_of(p->fs), mode, dir_at(p)));
}

int ramfs_symlink(const char *target, vfs_path *p)
{
    return name_new_inode(p, ramfs_create_inode_symlink(data_of(p->fs), dir_at(p), target));
}

int ramfs_readlink(vfs_path *p, char *buf)
{
    const ramfs_inode *i = inode_at(p);
    if (i->type != VFS_SYMLINK)
        return -EINVAL;

    memcpy(buf, i->path, i->path_len);
    return i->path_len;
}

int ramfs_link(fs *, vfs_path *oldp, vfs_path *newp)
{
    if (inode_at(oldp)->type != VFS_FILE)
        return -EPERM;
    if (inode_at(newp))
        return -EEXIST;

    if (int rc = ramfs_dir_add_entry(dir_at(newp), newp->last_comp, inode_at(oldp)))
        return rc;

    const k_timespec64 now = coarse_real_time_get_timespec();
    ramfs_mark_modified(dir_at(newp), now);
    ramfs_mark_changed(inode_at(oldp), now);
    return 0;
}

static int rmdir_at(const vfs_path *p, const k_timespec64 &now)
{
    ramfs_inode *i = inode_at(p);
    if (i->type != VFS_DIR)
        return -ENOTDIR;
    if (!ramfs_allows(dir_at(p), S_IWUSR))
        return -EACCES;
    if (!is_removable_name(p))
        return -EINVAL;
    if (i->entries.num_entries > 2)
        return -ENOTEMPTY;
    // A directory that somebody still holds is refused before its dots go, so no holder is left
    // with a directory stripped of them.
    if (get_ref_count(i) > 0)
        return -EBUSY;

    // An empty directory has two links, its name and its own ".". Dropping the dots leaves one,
    // which remove_name takes to zero so that the inode can be freed.
    ramfs_dir_remove_dots(i);
    remove_name(p, now);
    return 0;
}

static int unlink_at(const vfs_path *p, const k_timespec64 &now)
{
    if (inode_at(p)->type == VFS_DIR)
        return -EISDIR;
    if (!ramfs_allows(dir_at(p), S_IWUSR))
        return -EACCES;

    remove_name(p, now);
    return 0;
}

int ramfs_rmdir(vfs_path *p)
{
    return rmdir_at(p, coarse_real_time_get_timespec());
}

int ramfs_unlink(vfs_path *p)
{
    return unlink_at(p, coarse_real_time_get_timespec());
}

static bool lies_within(const ramfs_inode *dir, const ramfs_inode *ancestor)
{
    // The root is its own parent, which ends the climb. Moving /a to /a/b/c starts at b, reaches a
    // and is refused: otherwise a would hang below itself, cut off from the root.
    while (dir != ancestor && dir != dir->parent_dir)
        dir = dir->parent_dir;
    return dir == ancestor;
}

static int remove_rename_target(const ramfs_inode *moved, const vfs_path *p,
                                const k_timespec64 &now)
{
    const ramfs_inode *target = inode_at(p);
    if (target->type != VFS_DIR)
        return moved->type == VFS_DIR ? -ENOTDIR : unlink_at(p, now);
    if (moved->type != VFS_DIR)
        return -EISDIR;
    return target->entries.num_entries > 2 ? -ENOTEMPTY : rmdir_at(p, now);
}

static void set_parent(ramfs_inode *i, ramfs_inode *parent)
{
    i->parent_dir = parent;
    if (i->type == VFS_DIR) {
        // The ".." entry counts as a link on the parent, so the count moves along with it. Within
        // one directory the two changes cancel out.
        ramfs_entry *dotdot = i->entries.find("..", 2);
        dotdot->inode->nlink--;
        dotdot->inode = parent;
        parent->nlink++;
    }
}

int ramfs_rename(fs *, vfs_path *oldp, vfs_path *newp)
{
    ramfs_inode *i = inode_at(oldp);
    ramfs_inode *target = inode_at(newp);

    if (!is_removable_name(oldp) || (target && !is_removable_name(newp)))
        return -EINVAL;
    // Two names of one file, or a name moved onto itself: both paths stay as they are. Going on
    // would remove the target's name and then the old one, and lose the file.
    if (i == target)
        return 0;
    if (lies_within(dir_at(newp), i))
        return -EINVAL;

    // The entry comes first: once the target is gone, nothing may fail.
    ramfs_entry *e;
    if (int rc = ramfs_new_entry(newp->last_comp, &e))
        return rc;

    const k_timespec64 now = coarse_real_time_get_timespec();
    // A refused removal has changed nothing yet, so only the unused entry needs freeing.
    if (int rc = target ? remove_rename_target(i, newp, now) : 0) {
        kfree_obj(e);
        return rc;
    }

    // The new link comes before the old one goes, so the count never reaches zero and remove_name
    // cannot destroy the inode. The parent is set last, because remove_name may point it at the
    // root.
    ramfs_dir_link_entry(dir_at(newp), e, i);
    ramfs_mark_modified(dir_at(newp), now);
    remove_name(oldp, now);
    set_parent(i, dir_at(newp));
    return 0;
}
