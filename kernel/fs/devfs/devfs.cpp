// The device filesystem: its one directory, and the handles that lead to drivers.

#include <zomek/common/string.h>
#include <zomek/kernel/clock.h>
#include <zomek/kernel/fs/devfs.h>
#include <zomek/kernel/fs/fs_generic.h>
#include <zomek/kernel/fs/mount.h>
#include <zomek/kernel/fs/vfs.h>
#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/layout.h>
#include <zomek/kernel/printk.h>

// Made once by create_devfs and reached through devfs_get_data. Files are appended by
// create_dev_file and are not taken off the list again, so a devfs_file pointer can serve as an
// inode, a directory position or a handle's target without being counted.
struct devfs_data {
    devfs_file root_dir; // every inode is a devfs_file; this one has a type and a number only
    list files;          // in the order of their making
    rwlock_wp rwlock;    // the filesystem's lock
    u32 wrt_time;        // of the mount, and reported for every file
    u64 next_inode;
};

using file_list = list_of<&devfs_file::dir_node>;

static fs *devfs;

// Follows the global `devfs`, so it may be called only once init_devfs has set that; create_devfs
// works on its own pointer instead.
static devfs_data *devfs_get_data()
{
    return static_cast<devfs_data *>(devfs->device_data);
}

fs *get_devfs()
{
    return devfs;
}

// Needs init_devfs and the registration of the driver for `major` to have come first. The name is
// kept as a pointer, so the caller's string must live as long as the file does.
int create_dev_file(const char *name, u16 major, u16 minor, devfs_file **out)
{
    ASSERT(devfs != NULL);
    devfs_data *d = devfs_get_data();

    const driver_info *driver = get_driver_info(major);
    if (!driver)
        return -EINVAL;

    auto *file = kzalloc_obj<devfs_file>();
    if (!file)
        return -ENOMEM;
    // Frees the file on each early return below, until undo.cancel() hands it over to the list.
    scope_exit undo{[&] { kfree_obj(file); }};

    *file = {.dev_major = major, .dev_minor = minor, .name = name, .inode = d->next_inode++};
    // The driver gets both the file and its info: it has to set the file's type, which the test
    // below relies on, and may fill in the hooks that opening, duplicating and closing look up
    // later. An inode number taken for a file that fails here is not used again.
    if (int rc = driver->create_dev_obj(minor, file, &file->info))
        return rc;

    if (file->type != VFS_CHARDEV && file->type != VFS_BLKDEV) {
        printk("ERROR: driver %s tried to create %s with type: %d\n", driver->name, name,
               file->type);
        return -EINVAL;
    }

    undo.cancel();
    list_add_tail(&d->files, &file->dir_node);
    if (out)
        *out = file;
    return 0;
}

// A name that is not found is no error here: the result has the directory but a null inode, which
// check_open_without_create later turns into -ENOENT or -EROFS.
static void devfs_get_entry(fs *, vfs_inode_ptr dir, const char *name, size_t len, fs_path *out)
{
    devfs_data *d = devfs_get_data();
    // With a single directory, "." and ".." both lead back to it, as does a lookup that has no
    // directory to start from.
    if (!dir || is_dot_or_dotdot(name, len)) {
        *out = root_fs_path(&d->root_dir);
        return;
    }

    for (devfs_file &file : file_list(d->files)) {
        // `name` is measured by `len` and may run on into the rest of a path. The second test
        // demands that the file's name end there too: looking up "tty" with length 3 must not
        // match "tty0", whose character at index 3 is '0'.
        if (strncmp(file.name, name, len) == 0 && file.name[len] == '\0') {
            *out = {&file, &d->root_dir, &file, file.type};
            return;
        }
    }
    *out = {.dir_inode = &d->root_dir};
}

static int devfs_stat(fs *fs, vfs_inode_ptr inode, stat64 *st)
{
    const auto *file = static_cast<devfs_file *>(inode);
    *st = plain_stat(fs, file->inode, devfs_get_data()->wrt_time);

    switch (file->type) {
    case VFS_DIR:
        st->st_mode = S_IFDIR | 0555;
        return 0;
    case VFS_CHARDEV:
    case VFS_BLKDEV:
        st->st_mode = (file->type == VFS_CHARDEV ? S_IFCHR : S_IFBLK) | 0666;
        // The major number goes above the low eight bits and the minor into them: major 4 and
        // minor 64 give 4 * 256 + 64 = 1088.
        st->st_rdev = file->dev_major << 8 | file->dev_minor;
        return 0;
    default:
        panic("devfs: Invalid dentry type: %d", file->type);
    }
}

// The directory's handles. Its listing has no "." or "..".

static int devfs_getdents(fs_handle *h, get_dents_func_cb cb, void *arg)
{
    auto *dh = handle_tail<devfs_handle>(h);
    if (dh->type != VFS_DIR)
        return -ENOTDIR;

    // The position is a pointer to the next file to report, and null means the end, so a call made
    // after the last entry returns 0 at once.
    while (const auto *file = static_cast<const devfs_file *>(h->h_fpos->mark.next_entry)) {
        // The length given with the name counts its terminating null.
        const vfs_dirent dirent = {file->inode, file->type, u16(strlen(file->name) + 1),
                                   file->name};
        if (int rc = cb(&dirent, arg))
            return rc;
        // Moves on only once the callback has taken the entry. When it returns non-zero, for
        // instance because its buffer is full, the same entry is the first one reported next time.
        h->h_fpos->mark.next_entry = file_list(devfs_get_data()->files).after(file);
    }
    return 0;
}

// An offset is a number of entries from the front, turned into a file pointer by walking the list.
static s64 devfs_dir_seek(fs_handle *h, s64 off, int whence)
{
    if (whence != SEEK_SET || off < 0)
        return -EINVAL;

    const file_list files(devfs_get_data()->files);
    devfs_file *file = files.first();
    // Stopping exactly at the end is allowed, going past it is not. With three files, offset 3
    // leaves `file` null, which devfs_getdents reads as the end; offset 4 finds that null at i = 3
    // and fails. The handle's position is untouched on failure.
    for (s64 i = 0; i < off; i++) {
        if (!file)
            return -EINVAL;
        file = files.after(file);
    }

    // Both have to change together: `off` is what the caller was told, but the listing goes by the
    // mark alone.
    h->h_fpos->off = off;
    h->h_fpos->mark.next_entry = file;
    return off;
}

static constexpr file_ops static_ops_devfs = {
    .read = no_dir_read,
    .write = no_dir_write,
    .ioctl = no_ioctl,
    .seek = devfs_dir_seek,
};

// `devfile` is not set for a directory, so code that has only the handle must go through file_of,
// which looks at the type first.
static int devfs_open_dir(fs_handle **out)
{
    fs_handle *h = vfs_create_new_handle(devfs, &static_ops_devfs);
    if (!h)
        return -ENOMEM;

    auto *dh = handle_tail<devfs_handle>(h);
    dh->type = VFS_DIR;
    // Without this the mark would not point at the first file, and a null there would make the
    // directory look empty.
    h->h_fpos->mark.next_entry = file_list(devfs_get_data()->files).first();
    *out = h;
    return 0;
}

// The devices' handles.

static int devfs_open_file(devfs_file *file, fs_handle **out)
{
    fs_handle *h = vfs_create_new_handle(devfs, file->info.fops);
    if (!h)
        return -ENOMEM;

    auto *dh = handle_tail<devfs_handle>(h);
    // A driver without create_extra keeps no state for each handle. If the hook fails, the handle
    // is freed directly instead of closed, so destroy_extra does not run on state that was not set
    // up.
    if (int rc =
            file->info.create_extra ? file->info.create_extra(file->dev_minor, dh->extra) : 0) {
        vfs_free_handle(h);
        return rc;
    }

    // file_of depends on these two, and through it the hooks for duplicating and closing.
    dh->type = file->type;
    dh->devfile = file;
    h->special_flags = file->info.special_flags;
    *out = h;
    return 0;
}

static int devfs_open(vfs_path *p, fs_handle **out, int flags, u32)
{
    if (p->fs_path.type == VFS_DIR)
        return devfs_open_dir(out);
    // Must come before devfs_open_file, which reads through the inode: for a name that was not
    // found the inode is null, and this check is what turns it away.
    if (int rc = check_open_without_create(p, flags))
        return rc;
    return devfs_open_file(static_cast<devfs_file *>(p->fs_path.inode), out);
}

// Gives every handle a devfs_file to look at. For the directory that is root_dir, whose hooks are
// null, so the callers need no case of their own for it.
static devfs_file *file_of(fs_handle *h)
{
    const auto *dh = handle_tail<devfs_handle>(h);
    return dh->type == VFS_DIR ? &devfs_get_data()->root_dir : dh->devfile;
}

static vfs_inode_ptr devfs_get_inode(fs_handle *h)
{
    return file_of(h);
}

// Works on the new handle, whose tail must already name its file. The driver's hook gets the
// copy's own `extra`, and its error goes back to whoever is duplicating.
static int devfs_on_dup(fs_handle *copy)
{
    const devfs_file *file = file_of(copy);
    if (!file->info.on_dup_extra)
        return 0;
    return file->info.on_dup_extra(file->dev_minor, handle_tail<devfs_handle>(copy)->extra);
}

static void devfs_on_close(fs_handle *h)
{
    const devfs_file *file = file_of(h);
    if (file->info.destroy_extra)
        file->info.destroy_extra(file->dev_minor, handle_tail<devfs_handle>(h)->extra);
}

// For use inside the kernel: no path is looked up and no open flags are checked. `*out` is written
// only on success, which is why the flags are set only then. Such a handle is given back with
// devfs_kernel_destory_handle.
int devfs_kernel_create_handle_for(devfs_file *file, fs_handle **out)
{
    const int rc = devfs_open_file(file, out);
    if (rc == 0)
        (*out)->fl_flags = O_RDWR;
    return rc;
}

void devfs_kernel_destory_handle(fs_handle *h)
{
    // First, because destroy_extra works on state that lies in the handle's own tail.
    devfs_on_close(h);
    vfs_free_handle(h);
}

static constexpr fs_ops static_fsops_devfs = {
    .get_entry = devfs_get_entry,
    .get_inode = devfs_get_inode,
    .open = devfs_open,
    .on_close = devfs_on_close,
    .on_dup = devfs_on_dup,
    .getdents = devfs_getdents,
    .stat = devfs_stat,
    .retain_inode = no_inode_count,
    .release_inode = no_inode_count,
    .fs_exlock = on_fs_rwlock<devfs_data, rwlock_wp_exlock>,
    .fs_exunlock = on_fs_rwlock<devfs_data, rwlock_wp_exunlock>,
    .fs_shlock = on_fs_rwlock<devfs_data, rwlock_wp_shlock>,
    .fs_shunlock = on_fs_rwlock<devfs_data, rwlock_wp_shunlock>,
};

static fs *create_devfs()
{
    ASSERT(devfs == NULL);

    auto *d = kzalloc_obj<devfs_data>();
    if (!d)
        return nullptr;

    fs *fs = create_fs_obj("devfs", &static_fsops_devfs, d, FS_FL_RW);
    if (!fs) {
        kfree_obj(d);
        return nullptr;
    }

    // The directory takes number 1, so the first device file gets 2.
    d->next_inode = 1;
    d->root_dir = {.type = VFS_DIR, .inode = d->next_inode++};
    list_init(&d->files);
    rwlock_wp_init(&d->rwlock, false);
    d->wrt_time = get_timestamp();
    return fs;
}

void init_devfs()
{
    if (int rc = vfs_mkdir("/dev", 0777))
        panic("vfs_mkdir(\"/dev\") failed with error: %d", rc);

    // Set before mp_add makes the filesystem reachable by path, since the operations find their
    // data through this global and not through their `fs` argument.
    devfs = create_devfs();
    if (!devfs)
        panic("Unable to create devfs");

    if (int rc = mp_add(devfs, "/dev/"))
        panic("mp_add() failed with error: %d", rc);
}
