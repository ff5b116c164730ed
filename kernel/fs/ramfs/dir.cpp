// A directory's entries, and the cursors of the handles that list them.

#include "ramfs_int.h"

#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/preempt.h>

int ramfs_new_entry(const char *name, ramfs_entry **out)
{
    auto *e = kalloc_obj<ramfs_entry>();
    if (!e)
        return -ENOMEM;

    if (int rc = e->set_name(name)) {
        kfree_obj(e);
        return rc;
    }
    *out = e;
    return 0;
}

// The VFS has made sure that the name is free.
void ramfs_dir_link_entry(ramfs_inode *idir, ramfs_entry *e, ramfs_inode *ie)
{
    ASSERT(idir->type == VFS_DIR);
    ASSERT(ie->parent_dir != NULL);

    e->inode = ie;
    const bool success = idir->entries.add(e);
    ASSERT(success);
    ie->nlink++;
}

int ramfs_dir_add_entry(ramfs_inode *idir, const char *name, ramfs_inode *ie)
{
    ramfs_entry *e;
    if (int rc = ramfs_new_entry(name, &e))
        return rc;

    ramfs_dir_link_entry(idir, e, ie);
    return 0;
}

// Frees the entry, but never its inode.
void ramfs_dir_remove_entry(ramfs_inode *idir, ramfs_entry *e)
{
    ramfs_inode *ie = e->inode;
    ASSERT(idir->type == VFS_DIR);
    ASSERT(ie->nlink > 0);

    // Handles that share a position meet it once for each: the first moves it on.
    preempt_guard no_preempt;
    for (ramfs_handle &rh : list_of<&ramfs_handle::dir_handles_node>(idir->handles_list)) {
        file_pos *pos = handle_of(&rh)->h_fpos;
        if (pos->mark.next_entry == e)
            pos->mark.next_entry = idir->entries.in_order().after(e);
    }

    idir->entries.remove(e);
    ie->nlink--;
    kfree_obj(e);
}

// For a directory that holds nothing else.
void ramfs_dir_remove_dots(ramfs_inode *idir)
{
    ASSERT(idir->entries.num_entries <= 2);
    for (ramfs_entry &e : idir->entries.in_order())
        ramfs_dir_remove_entry(idir, &e);
}

void ramfs_get_entry(fs *fs, vfs_inode_ptr dir, const char *name, size_t len, fs_path *out)
{
    if (dir) {
        ASSERT(as_inode(dir)->type == VFS_DIR);
        *out = as_inode(dir)->entries.look_up(dir, name, len);
    } else {
        *out = root_fs_path(data_of(fs)->root);
    }
}

int ramfs_getdents(fs_handle *h, get_dents_func_cb cb, void *arg)
{
    ramfs_inode *dir = inode_of(h);
    if (dir->type != VFS_DIR)
        return -ENOTDIR;
    if (!ramfs_allows(dir, S_IRUSR))
        return -EACCES;

    return dir->entries.report(&h->h_fpos->mark.next_entry, cb, arg);
}

// An offset past the end of the listing is no error, but moves nothing.
s64 ramfs_dir_seek(fs_handle *h, s64 off, int whence)
{
    if (whence != SEEK_SET || off < 0)
        return -EINVAL;

    const dir_table<ramfs_entry> &entries = inode_of(h)->entries;
    fs_shlock_guard lock(h->fs);

    if (off <= entries.num_entries) {
        h->h_fpos->off = off;
        h->h_fpos->mark.next_entry = entries.cursor_at(off);
    }
    return h->h_fpos->off;
}
