// The object filesystem as the VFS sees it, and the module that mounts it at "/syst".

#include "sysfs_int.h"

#include <zomek/kernel/clock.h>
#include <zomek/kernel/fs/mount.h>
#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/module.h>

fs *sysfs;

static sysfs_inode *as_inode(vfs_inode_ptr inode)
{
    return static_cast<sysfs_inode *>(inode);
}

static void sysfs_get_entry(fs *fs, vfs_inode_ptr dir, const char *name, size_t len, fs_path *out)
{
    *out = dir ? as_inode(dir)->entries.look_up(dir, name, len)
               : root_fs_path(sysfs_data_of(fs)->root);
}

static vfs_inode_ptr sysfs_get_inode(fs_handle *h)
{
    return handle_tail<sysfs_handle>(h)->inode;
}

static int sysfs_retain_inode(fs *, vfs_inode_ptr inode)
{
    ASSERT(inode != NULL);
    return retain_obj(as_inode(inode));
}

static int sysfs_release_inode(fs *, vfs_inode_ptr inode)
{
    ASSERT(inode != NULL);
    return release_obj(as_inode(inode));
}

static int sysfs_getdents(fs_handle *h, get_dents_func_cb cb, void *arg)
{
    sysfs_inode *dir = handle_tail<sysfs_handle>(h)->inode;
    return dir->type == VFS_DIR ? dir->entries.report(&h->h_fpos->mark.next_entry, cb, arg)
                                : -ENOTDIR;
}

static s64 sysfs_dir_seek(fs_handle *h, s64 off, int whence)
{
    const auto &entries = handle_tail<sysfs_handle>(h)->inode->entries;
    if (whence != SEEK_SET || off < 0 || off > entries.num_entries)
        return -EINVAL;

    h->h_fpos->off = off;
    h->h_fpos->mark.next_entry = entries.cursor_at(off);
    return off;
}

static constexpr file_ops static_ops_dir_sysfs = {
    .read = no_dir_read,
    .write = no_dir_write,
    .ioctl = no_ioctl,
    .seek = sysfs_dir_seek,
};

static int sysfs_open_dir(fs *fs, sysfs_inode *i, fs_handle **out)
{
    fs_handle *h = vfs_create_new_handle(fs, &static_ops_dir_sysfs);
    if (!h)
        return -ENOMEM;

    *handle_tail<sysfs_handle>(h) = {.inode = i};
    h->h_fpos->mark.next_entry = i->entries.cursor_at(0);
    retain_obj(i);
    *out = h;
    return 0;
}

// What a property's type lets programs do, as permission bits.
static u32 file_permissions(const sysfs_inode *i)
{
    const sysobj_prop_type *type = i->prop->type;
    return (type->load ? S_IRUSR : 0u) | (type->store ? S_IWUSR : 0u);
}

static int sysfs_open(vfs_path *p, fs_handle **out, int flags, u32)
{
    sysfs_inode *i = as_inode(p->fs_path.inode);
    if (p->fs_path.type == VFS_DIR)
        return sysfs_open_dir(p->fs, i, out);
    if (int rc = check_open_without_create(p, flags))
        return rc;

    ASSERT(i->type == VFS_FILE);
    if (permissions_needed(flags) & ~file_permissions(i))
        return -EACCES;
    return sysfs_open_file(p->fs, i, out);
}

static int sysfs_stat(fs *fs, vfs_inode_ptr inode, stat64 *st)
{
    const sysfs_inode *i = as_inode(inode);
    *st = plain_stat(fs, i->ino, sysfs_data_of(fs)->wrt_time);

    switch (i->type) {
    case VFS_DIR:
        st->st_mode = S_IFDIR | 0555;
        st->st_size = i->entries.num_entries * sizeof(sysfs_entry);
        return 0;
    case VFS_SYMLINK:
        st->st_mode = S_IFLNK | ACCESSPERMS;
        st->st_size = i->path_len;
        return 0;
    case VFS_FILE:
        st->st_mode = S_IFREG | file_permissions(i);
        st->st_size = __builtin_llabs(sysfs_get_buf_sz(i));
        return 0;
    default:
        NOT_IMPLEMENTED();
    }
}

static int sysfs_readlink(vfs_path *p, char *buf)
{
    const sysfs_inode *i = as_inode(p->fs_path.inode);
    if (i->type != VFS_SYMLINK)
        return -EINVAL;

    memcpy(buf, i->path, i->path_len);
    return i->path_len;
}

static constexpr fs_ops static_fsops_sysfs = {
    .get_entry = sysfs_get_entry,
    .get_inode = sysfs_get_inode,
    .open = sysfs_open,
    .on_close = sysfs_on_close,
    .on_dup = sysfs_on_dup,
    .getdents = sysfs_getdents,
    .stat = sysfs_stat,
    .readlink = sysfs_readlink,
    .retain_inode = sysfs_retain_inode,
    .release_inode = sysfs_release_inode,
    .syncfs = sysfs_syncfs,
    .fs_exlock = on_fs_rwlock<sysfs_data, rwlock_wp_exlock>,
    .fs_exunlock = on_fs_rwlock<sysfs_data, rwlock_wp_exunlock>,
    .fs_shlock = on_fs_rwlock<sysfs_data, rwlock_wp_shlock>,
    .fs_shunlock = on_fs_rwlock<sysfs_data, rwlock_wp_shunlock>,
};

static fs *create_sysfs()
{
    auto *d = kzalloc_obj<sysfs_data>();
    if (!d)
        return nullptr;

    fs *fs = create_fs_obj("sysfs", &static_fsops_sysfs, d, FS_FL_RW);
    if (fs) {
        d->next_inode = 1;
        d->root = sysfs_create_inode_dir(d, nullptr);
        if (d->root) {
            d->wrt_time = get_timestamp();
            rwlock_wp_init(&d->rwlock, false);
            list_init(&d->dirty_handles);
            return fs;
        }
        destory_fs_obj(fs);
    }
    kfree_obj(d);
    return nullptr;
}

static void init_sysfs()
{
    if (int rc = vfs_mkdir("/syst", 0777))
        panic("vfs_mkdir(\"/syst\") failed with error: %d", rc);

    sysfs = create_sysfs();
    if (!sysfs)
        panic("Unable to create sysfs");

    if (int rc = mp_add(sysfs, "/syst/"))
        panic("mp_add() failed with error: %d", rc);
    if (main_sysfs_create_default_objects() < 0)
        panic("Unable to create default objects");

    sysfs_create_config_obj();
}

// First of all modules, since the others register objects.
static constexpr module sysfs_module = {.name = "sysfs", .priority = 10, .init = init_sysfs};
REGISTER_MODULE(sysfs_module)
