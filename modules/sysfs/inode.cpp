// The inodes and directory entries that objects become.

#include "sysfs_int.h"

#include <zomek/kernel/kmalloc.h>

static sysfs_inode *sysfs_new_inode(sysfs_data *d, vfs_entry_type type)
{
    auto *i = kzalloc_obj<sysfs_inode>();
    if (i) {
        i->type = type;
        i->ino = d->next_inode++;
    }
    return i;
}

sysfs_inode *sysfs_create_inode_dir(sysfs_data *d, sysfs_inode *parent)
{
    sysfs_inode *i = sysfs_new_inode(d, VFS_DIR);
    if (!i)
        return nullptr;

    i->entries.init();
    if (sysfs_dir_add_entry(i, ".", i, nullptr) ||
        sysfs_dir_add_entry(i, "..", parent ? parent : i, nullptr)) {
        sysfs_destroy_inode(i);
        return nullptr;
    }
    return i;
}

sysfs_inode *sysfs_create_inode_file(sysfs_data *d, sysfs_inode *parent, size_t prop_index)
{
    ASSERT(parent->type == VFS_DIR);

    sysfs_inode *i = sysfs_new_inode(d, VFS_FILE);
    if (i) {
        i->obj = parent->obj;
        i->prop = i->obj->type->properties[prop_index];

        // Whether the data may be written is for the property's type to know.
        i->prop_data = const_cast<void *>(i->obj->prop_data[prop_index]);
    }
    return i;
}

sysfs_inode *sysfs_create_inode_symlink(sysfs_data *d, const char *target)
{
    sysfs_inode *i = sysfs_new_inode(d, VFS_SYMLINK);
    if (!i)
        return nullptr;

    i->path_len = strlen(target);
    i->path = kalloc_array<char>(i->path_len + 1);
    if (!i->path) {
        sysfs_destroy_inode(i);
        return nullptr;
    }
    memcpy(i->path, target, i->path_len + 1);
    return i;
}

// For an inode that could not be given its name. A directory holds "." and ".." at most.
void sysfs_destroy_inode(sysfs_inode *i)
{
    ASSERT(get_ref_count(i) == 0);

    if (i->type == VFS_SYMLINK) {
        kfree_array(i->path, i->path_len + 1);
    } else if (i->type == VFS_DIR) {
        for (sysfs_entry &e : i->entries.in_order())
            sysfs_dir_remove_entry(i, &e);
    }
    kfree_obj(i);
}

int sysfs_dir_add_entry(sysfs_inode *idir, const char *name, sysfs_inode *i, sysfs_entry **out)
{
    ASSERT(idir->type == VFS_DIR);

    auto *e = kalloc_obj<sysfs_entry>();
    if (!e)
        return -ENOSPC;
    scope_exit undo{[&] { kfree_obj(e); }};

    e->inode = i;
    if (int rc = e->set_name(name))
        return rc;
    if (!idir->entries.add(e))
        return -EEXIST;

    undo.cancel();
    if (out)
        *out = e;
    return 0;
}

void sysfs_dir_remove_entry(sysfs_inode *idir, sysfs_entry *e)
{
    idir->entries.remove(e);
    kfree_obj(e);
}
