/*
 * Gives kernel objects that have no path, such as pipes, handles that work like those of files.
 * Each handle's tail points to its object, and the operations here find the object there and pass
 * events on to the hooks it supplies. Handles hold references to both the object and the
 * filesystem. An object's `destroy` runs when its last handle is closed. init_kernelfs has to run
 * before the first handle is made.
 */
#include <zomek/kernel/fs/kernelfs.h>
#include <zomek/kernel/fs/stat.h>
#include <zomek/kernel/layout.h>

static fs *kernelfs;

static kfs_obj *kobj_of(fs_handle *h)
{
    return handle_tail<kfs_handle>(h)->kobj;
}

static vfs_inode_ptr kernelfs_get_inode(fs_handle *h)
{
    return kobj_of(h);
}

static void kernelfs_on_close(fs_handle *h)
{
    if (const auto on_handle_close = kobj_of(h)->on_handle_close)
        on_handle_close(h);
}

static void kernelfs_on_close_last_handle(fs_handle *h)
{
    kfs_obj *kobj = kobj_of(h);
    kobj->destroy(kobj);
}

// The object's hook returns nothing, so duplicating cannot fail here.
static int kernelfs_on_dup(fs_handle *copy)
{
    if (const auto on_handle_dup = kobj_of(copy)->on_handle_dup)
        on_handle_dup(copy);
    return 0;
}

// Pipes are the only objects there are.
static int kernelfs_stat(fs *fs, vfs_inode_ptr inode, stat64 *out)
{
    *out = {
        .st_dev = fs->device_id,
        .st_mode = S_IFIFO | S_IRUSR | S_IWUSR,
        .st_nlink = 1,
        .st_blksize = PAGE_SIZE,
        .st_ino = static_cast<kfs_obj *>(inode)->ino,
    };
    return 0;
}

static int kernelfs_retain_inode(fs *, vfs_inode_ptr inode)
{
    return retain_obj(static_cast<kfs_obj *>(inode));
}

static int kernelfs_release_inode(fs *, vfs_inode_ptr inode)
{
    return release_obj(static_cast<kfs_obj *>(inode));
}

static constexpr fs_ops static_fsops_kernelfs = {
    .get_inode = kernelfs_get_inode,
    .on_close = kernelfs_on_close,
    .on_close_last_handle = kernelfs_on_close_last_handle,
    .on_dup = kernelfs_on_dup,
    .stat = kernelfs_stat,
    .retain_inode = kernelfs_retain_inode,
    .release_inode = kernelfs_release_inode,
    .fs_exlock = no_lock,
    .fs_exunlock = no_lock,
    .fs_shlock = no_lock,
    .fs_shunlock = no_lock,
};

static fs *create_kernelfs()
{
    ASSERT(kernelfs == NULL);

    fs *fs = create_fs_obj("kernelfs", &static_fsops_kernelfs, nullptr, FS_FL_RW);
    // This filesystem is not mounted, so without this reference the count would fall to zero
    // whenever the last handle went away.
    if (fs)
        fs->ref_count = 1; // in place of the mount table's
    return fs;
}

void init_kernelfs()
{
    kernelfs = create_kernelfs();
    if (!kernelfs)
        panic("Unable to create kernelfs");
}

// On failure it returns null and has taken no reference, so the object still belongs to the
// caller.
fs_handle *kfs_create_new_handle(const file_ops *fops, kfs_obj *kobj, int fl_flags)
{
    static u32 last_ino;

    fs_handle *h = vfs_create_new_handle(kernelfs, fops);
    if (!h)
        return nullptr;

    h->fl_flags = fl_flags;
    handle_tail<kfs_handle>(h)->kobj = kobj;
    retain_obj(kernelfs);

    // A count of 1 means that this is the object's first handle, and the object gets its inode
    // number now; later handles find it set. The counter starts at zero, so the first number is 1.
    if (retain_obj(kobj) == 1)
        kobj->ino = atomic_fetch_add(&last_ino, 1) + 1;
    return h;
}

// Drops the references taken at creation, without calling the object's hooks or `destroy`. The
// object is read from the handle's tail, so the handle is freed only after that.
void kfs_destroy_handle(fs_handle *h)
{
    if (kfs_obj *kobj = kobj_of(h))
        release_obj(kobj);

    vfs_free_handle(h);
    release_obj(kernelfs);
}
