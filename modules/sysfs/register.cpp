// Placing objects in the tree: as directories of property files, and as links to those.

#include "sysfs_int.h"

#include <zomek/kernel/kmalloc.h>

constexpr int MAX_LINK_LEVELS = 96;

static sysfs_data *instance_data(const fs *fs)
{
    if (!fs) {
        ASSERT(sysfs != NULL);
        fs = sysfs;
    }
    return sysfs_data_of(fs);
}

// Gives a new inode its name, or destroys it.
static int name_new_inode(sysfs_inode *dir, const char *name, sysfs_inode *i)
{
    if (!i)
        return -ENOMEM;

    const int rc = sysfs_dir_add_entry(dir, name, i, nullptr);
    if (rc)
        sysfs_destroy_inode(i);
    return rc;
}

static void detach_obj(sysfs_inode *dir)
{
    for (sysfs_entry &e : dir->entries.in_order()) {
        if (e.inode->type == VFS_FILE) {
            sysfs_destroy_inode(e.inode);
            sysfs_dir_remove_entry(dir, &e);
        }
    }
    dir->obj->inode = nullptr;
    dir->obj = nullptr;
}

// Makes an empty directory show the object: a file for each property, or after a failure none.
static int attach_obj(sysfs_data *d, sysfs_inode *dir, sysobj *obj)
{
    dir->obj = obj;
    obj->inode = dir;

    const size_t count = sysobj_type_get_prop_count(obj->type);
    for (size_t n = 0; n < count; n++) {
        const char *name = obj->type->properties[n]->name;
        if (int rc = name_new_inode(dir, name, sysfs_create_inode_file(d, dir, n))) {
            detach_obj(dir);
            return rc;
        }
    }
    return 0;
}

int sysfs_register_obj(fs *fs, sysobj *parent, const char *name, sysobj *obj)
{
    ASSERT(obj != NULL);
    sysfs_data *d = instance_data(fs);

    if (!parent) {
        if (d->root->obj)
            return -EEXIST;
        return name ? -EINVAL : attach_obj(d, d->root, obj);
    }
    if (!parent->inode || !name)
        return -EINVAL;

    sysfs_inode *dir = sysfs_create_inode_dir(d, parent->inode);
    if (!dir)
        return -ENOMEM;
    scope_exit undo{[&] { sysfs_destroy_inode(dir); }};

    if (int rc = attach_obj(d, dir, obj))
        return rc;
    if (int rc = sysfs_dir_add_entry(parent->inode, name, dir, &obj->entry)) {
        detach_obj(dir);
        return rc;
    }

    undo.cancel();
    obj->parent = parent;
    list_add_tail(&parent->children_list, &obj->node);
    return 0;
}

void sysfs_fail_to_register_obj(const char *name)
{
    panic("sysfs: unable to register object '%s'", name);
}

// Too large for the stack of a caller that is itself walking a tree.
struct link_work_area {
    char text[MAX_PATH];
    const sysobj *from[MAX_LINK_LEVELS];
    const sysobj *to[MAX_LINK_LEVELS];
};

// Collects the object and its ancestors below the root, deepest first, and gives their number.
static int sysfs_get_path_to_root(const sysobj *obj, const sysobj **chain)
{
    int levels = 0;
    for (; obj->parent; obj = obj->parent) {
        if (levels == MAX_LINK_LEVELS)
            return -ENAMETOOLONG;
        chain[levels++] = obj;
    }
    return levels;
}

static int write_relative_path(link_work_area *w, const sysobj *from, const sysobj *to)
{
    int up = sysfs_get_path_to_root(from, w->from);
    int down = sysfs_get_path_to_root(to, w->to);
    if (up < 0 || down < 0)
        return -ENAMETOOLONG;

    while (up > 0 && down > 0 && w->from[up - 1] == w->to[down - 1]) {
        up--;
        down--;
    }

    size_t len = 0;
    for (int step = 0; step < up + down; step++) {
        const char *name = step < up ? ".." : w->to[up + down - 1 - step]->entry->name;
        const size_t name_len = strlen(name);
        if (len + name_len >= sizeof(w->text))
            return -ENAMETOOLONG;

        memcpy(w->text + len, name, name_len);
        len += name_len;
        w->text[len++] = '/';
    }

    if (len)
        w->text[len - 1] = '\0';
    else
        strcpy(w->text, ".");
    return 0;
}

int sysfs_symlink_obj(fs *fs, sysobj *new_parent, const char *new_name, sysobj *obj)
{
    ASSERT(new_parent);
    ASSERT(new_name);
    ASSERT(obj);
    if (!new_parent->inode || !obj->inode)
        return -EINVAL;

    auto *w = kalloc_obj<link_work_area>();
    if (!w)
        return -ENOMEM;
    scope_exit free_work_area{[&] { kfree_obj(w); }};

    if (int rc = write_relative_path(w, new_parent, obj))
        return rc;

    sysfs_inode *link = sysfs_create_inode_symlink(instance_data(fs), w->text);
    return name_new_inode(new_parent->inode, new_name, link);
}
