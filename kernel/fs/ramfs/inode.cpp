// Inodes: their birth, their attributes and their end.

#include "ramfs_int.h"

#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/layout.h>
#include <zomek/kernel/preempt.h>

static ramfs_inode *ramfs_new_inode(ramfs_data *d, vfs_entry_type type, u32 mode,
                                    ramfs_inode *parent)
{
    auto *i = kzalloc_obj<ramfs_inode>();
    if (!i)
        return nullptr;

    i->ino = d->next_inode_num++;
    i->type = type;
    i->mode = mode;
    i->parent_dir = parent ? parent : i;
    i->mtime = i->ctime = coarse_real_time_get_timespec();
    rwlock_wp_init(&i->rwlock, true);
    return i;
}

ramfs_inode *ramfs_create_inode_dir(ramfs_data *d, u32 mode, ramfs_inode *parent)
{
    ramfs_inode *i = ramfs_new_inode(d, VFS_DIR, S_IFDIR | (mode & ACCESSPERMS), parent);
    if (!i)
        return nullptr;

    i->entries.init();
    list_init(&i->handles_list);

    if (ramfs_dir_add_entry(i, ".", i) || ramfs_dir_add_entry(i, "..", i->parent_dir)) {
        ramfs_dir_remove_dots(i);
        ramfs_destroy_inode(d, i);
        return nullptr;
    }
    return i;
}

ramfs_inode *ramfs_create_inode_file(ramfs_data *d, u32 mode, ramfs_inode *parent)
{
    ramfs_inode *i = ramfs_new_inode(d, VFS_FILE, S_IFREG | (mode & ACCESSPERMS), parent);
    if (i)
        list_init(&i->mappings_list);
    return i;
}

ramfs_inode *ramfs_create_inode_symlink(ramfs_data *d, ramfs_inode *parent, const char *target)
{
    ramfs_inode *i = ramfs_new_inode(d, VFS_SYMLINK, S_IFLNK | ACCESSPERMS, parent);
    if (!i)
        return nullptr;

    i->path_len = strlen(target);
    i->path = kalloc_array<char>(i->path_len + 1);
    if (!i->path) {
        ramfs_destroy_inode(d, i);
        return nullptr;
    }
    memcpy(i->path, target, i->path_len + 1);
    return i;
}

// Nobody else can reach the inode any more, so this takes no lock and never sleeps.
void ramfs_destroy_inode(ramfs_data *d, ramfs_inode *i)
{
    ASSERT(get_ref_count(i) == 0);
    ASSERT(i->nlink == 0);

    switch (i->type) {
    case VFS_FILE:
        ASSERT(list_is_empty(&i->mappings_list));
        ramfs_destroy_blocks_from(d, i, 0);
        break;
    case VFS_DIR:
        ASSERT(i->entries.num_entries == 0);
        break;
    case VFS_SYMLINK:
        kfree_array(i->path, i->path_len + 1);
        break;
    default:
        NOT_IMPLEMENTED();
    }

    rwlock_wp_destroy(&i->rwlock);
    kfree_obj(i);
}

int ramfs_retain_inode(fs *, vfs_inode_ptr inode)
{
    ASSERT(inode != NULL);
    return retain_obj(as_inode(inode));
}

// The one place where an inode that has been seen dies: whoever removes a name holds a reference
// meanwhile. Dropping the count and looking at `nlink` are one step, or two tasks could each find
// itself the last.
int ramfs_release_inode(fs *fs, vfs_inode_ptr inode)
{
    ASSERT(inode != NULL);
    ramfs_inode *i = as_inode(inode);
    {
        preempt_guard no_preempt;
        const int count = release_obj(i);
        if (count > 0 || i->nlink > 0)
            return count;
    }
    ramfs_destroy_inode(data_of(fs), i);
    return 0;
}

static s64 size_of(const ramfs_inode *i)
{
    switch (i->type) {
    case VFS_FILE:
        return i->fsize;
    case VFS_DIR:
        return s64{i->entries.num_entries} * sizeof(ramfs_entry);
    case VFS_SYMLINK:
        return i->path_len;
    default:
        NOT_IMPLEMENTED();
    }
}

static stat_time to_stat_time(const k_timespec64 &ts)
{
    return {static_cast<u32>(ts.tv_sec), static_cast<u32>(ts.tv_nsec)};
}

int ramfs_stat(fs *fs, vfs_inode_ptr inode, stat64 *st)
{
    ramfs_inode *i = as_inode(inode);
    if (!i)
        return -ENOENT;

    shlock_guard lock(&i->rwlock);
    preempt_guard no_preempt; // fstat comes without the lock that keeps `parent_dir` alive

    if (!ramfs_allows(i->parent_dir, S_IRUSR | S_IXUSR))
        return -EACCES;

    *st = {
        .st_dev = fs->device_id,
        .st_mode = i->mode,
        .st_nlink = static_cast<u32>(i->nlink),
        .st_size = size_of(i),
        .st_blksize = PAGE_SIZE,
        .st_blocks = i->type == VFS_FILE ? i->blocks_count * (PAGE_SIZE / STAT_BLOCK_SIZE) : 0,
        .st_atim = to_stat_time(i->mtime),
        .st_mtim = to_stat_time(i->mtime),
        .st_ctim = to_stat_time(i->ctime),
        .st_ino = i->ino,
    };
    return 0;
}

// There are no set-id or sticky bits to set.
int ramfs_chmod(fs *, vfs_inode_ptr inode, u32 mode)
{
    ramfs_inode *i = as_inode(inode);
    exlock_guard lock(&i->rwlock);

    const u32 type_bits = i->mode & ~ACCESSPERMS;
    const u32 other_bits = mode & ~ACCESSPERMS;
    if (other_bits && other_bits != type_bits)
        return -EPERM;

    i->mode = type_bits | (mode & ACCESSPERMS);
    ramfs_mark_changed(i, coarse_real_time_get_timespec());
    return 0;
}

// The ids are root's before and after: only the change is left to note.
int ramfs_chown(fs *, vfs_inode_ptr inode, int, int)
{
    ramfs_mark_changed(as_inode(inode), coarse_real_time_get_timespec());
    return 0;
}

int ramfs_futimens(fs *, vfs_inode_ptr inode, const k_timespec64 *times)
{
    ramfs_inode *i = as_inode(inode);
    if (!ramfs_allows(i, S_IWUSR))
        return -EACCES;

    const k_timespec64 now = coarse_real_time_get_timespec();
    preempt_guard no_preempt;
    i->mtime = times[1];
    i->ctime = now;
    return 0;
}
