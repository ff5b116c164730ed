// The ramdisk's FAT image as a filesystem: mounting, names and attributes.

#include "fat_int.h"

#include <zomek/common/datetime.h>
#include <zomek/common/string.h>
#include <zomek/kernel/fs/fat.h>
#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/layout.h>
#include <zomek/kernel/printk.h>

// Any other inode's number is the offset of its entry, which lies past the boot sector.
constexpr u64 FAT_ROOT_INO = 1;

static u64 inode_number(const fat_fs_data *d, const fat_entry *e)
{
    // The root's entry lies in fat_fs_data and not in the image, so its distance from the image's
    // start would mean nothing. An entry 0x4020 bytes into the image gets the number 16416.
    if (e == &d->root_entry)
        return FAT_ROOT_INO;
    return reinterpret_cast<ulong>(e) - reinterpret_cast<ulong>(d->img.hdr);
}

static vfs_entry_type entry_type(const fat_entry *e)
{
    return fat_is_directory(e) ? VFS_DIR : VFS_FILE;
}

// A ".." entry that leads to the root stores cluster 0 even on FAT32, where the root does have a
// cluster number, so both values count. The test for a directory matters because an empty file has
// first cluster 0 as well.
static bool leads_to_root(const fat_fs_data *d, const fat_entry *e)
{
    const u32 cluster = fat_get_first_cluster(e);
    return fat_is_directory(e) && (cluster == 0 || cluster == d->root_cluster);
}

static void fat_get_entry(fs *fs, vfs_inode_ptr dir_inode, const char *name, size_t len,
                          fs_path *out)
{
    fat_fs_data *d = fat_data_of(fs);
    auto *dir = static_cast<fat_entry *>(dir_inode);

    // The root, unlike other directories, has no "." and ".." in the image.
    if (!dir || (dir == &d->root_entry && is_dot_or_dotdot(name, len))) {
        *out = root_fs_path(&d->root_entry);
        return;
    }

    fat_entry *e;
    // A missing name is reported as a null inode with no error, so that the code that opens files
    // can choose the answer itself. Any other failure of the search is passed on.
    if (int rc = fat_search_dir(d->img, fat_get_first_cluster(dir), name, len, &e))
        *out = {.dir_inode = dir, .error = rc == -ENOENT ? 0 : rc};
    else
        *out = {leads_to_root(d, e) ? &d->root_entry : e, dir, nullptr, entry_type(e)};
}

static vfs_inode_ptr fat_get_inode(fs_handle *h)
{
    return handle_tail<fat_handle>(h)->e;
}

// Starts at the directory's first entry on each call and keeps no position itself; the mount's
// FS_FL_DENTS_RESTART goes with this.
static int fat_getdents(fs_handle *h, get_dents_func_cb cb, void *arg)
{
    const fat_fs_data *d = fat_data_of(h->fs);
    const fat_entry *dir = handle_tail<fat_handle>(h)->e;
    if (!fat_is_directory(dir))
        return -ENOTDIR;

    int rc = 0;
    // A non-zero result stops the walk. It is also kept in `rc`, so that the callback's own code
    // can be told from an error of the walk and wins over it at the end.
    const auto report = [&](const fat_entry *e, const char *name) {
        char short_name[FAT_SHORT_NAME_SIZE];
        // Entries without a long name arrive with a null one. The short name is built in a local
        // buffer, so the callback must not hold on to the pointer after it returns.
        if (!name) {
            fat_get_short_name(e, short_name);
            name = short_name;
        }
        const vfs_dirent dirent = {inode_number(d, e), entry_type(e), u16(strlen(name) + 1), name};
        return rc = cb(&dirent, arg);
    };

    fat_walk_long_name_ctx names;
    const int walk_rc = fat_walk(d->img, &names, fat_get_first_cluster(dir), report);
    return rc ? rc : walk_rc;
}

// FAT counts seconds in twos, and the creation time adds up to 199 hundredths to make up for the
// odd second. With 14 double seconds and 150 hundredths the result is 28 + 1 = 29 seconds, and the
// remaining half second is dropped. A year field of 44 means 2024.
static stat_time to_stat_time(fat_date date, fat_time time, u8 hundredths)
{
    const datetime when = {
        .sec = u8(time.double_seconds * 2 + hundredths / 100),
        .min = u8(time.minutes),
        .hour = u8(time.hours),
        .day = u8(date.day),
        .month = u8(date.month),
        .year = u16(1980 + date.years_since_1980),
    };
    return {static_cast<u32>(datetime_to_timestamp(when)), 0};
}

static int fat_stat(fs *fs, vfs_inode_ptr inode, stat64 *st)
{
    const auto *e = static_cast<fat_entry *>(inode);
    if (!e)
        return -ENOENT;

    // The write time has no hundredths field, hence the 0. It also serves as the access time, for
    // which FAT stores a date but no time of day.
    const stat_time written = to_stat_time(e->DIR_WrtDate, e->DIR_WrtTime, 0);
    *st = {
        .st_dev = fs->device_id,
        .st_mode = (fat_is_directory(e) ? S_IFDIR : S_IFREG) | ACCESSPERMS,
        .st_nlink = 1,
        .st_size = fat_get_file_size(e),
        .st_blksize = PAGE_SIZE,
        .st_blocks = fat_get_file_size(e) / STAT_BLOCK_SIZE,
        .st_atim = written,
        .st_mtim = written,
        .st_ctim = to_stat_time(e->DIR_CrtDate, e->DIR_CrtTime, e->DIR_CrtTimeTenth),
        .st_ino = inode_number(fat_data_of(fs), e),
    };
    return 0;
}

// There are no hooks for closing or duplicating, because a handle owns nothing: its tail is a
// pointer to an entry and a length.
static constexpr fs_ops static_fsops_fat = {
    .get_entry = fat_get_entry,
    .get_inode = fat_get_inode,
    .open = fat_open,
    .getdents = fat_getdents,
    .stat = fat_stat,
    .retain_inode = no_inode_count,
    .release_inode = no_inode_count,
    .fs_exlock = no_lock,
    .fs_exunlock = no_lock,
    .fs_shlock = no_lock,
    .fs_shunlock = no_lock,
};

// The root takes its times from its first entry, which is usually the volume's label.
static void make_root_entry(fat_fs_data *d)
{
    // Also fills in root_cluster, which the last line here and leads_to_root need.
    d->root_entry = *fat_get_rootdir(d->img, &d->root_cluster);
    // The copied entry may be a label or a plain file. Its attributes, size and first cluster are
    // all replaced, or the root would not pass for a directory and walks of it would start in the
    // wrong place.
    d->root_entry.DIR_Attr = FAT_ATTR_DIRECTORY;
    d->root_entry.DIR_FileSize = 0;
    fat_set_first_cluster(&d->root_entry, d->root_cluster);
}

// Returns null when memory runs out or the image is unusable, but panics if asked for a writable
// mount.
fs *fat_mount_ramdisk(void *vaddr, size_t size, u32 flags)
{
    if (flags & FS_FL_RW)
        panic("fat_mount_ramdisk: r/w mode is NOT currently supported");

    auto *d = kzalloc_obj<fat_fs_data>();
    if (!d)
        return nullptr;
    // Covers the early returns. It frees only `d`, so nothing that can fail the mount may be added
    // after create_fs_obj without destroying `fs` as well.
    scope_exit undo{[&] { kfree_obj(d); }};

    // Null means success; otherwise the result is a text that says what is wrong. The steps below
    // read the image through d->img, so they have to come after it.
    if (const char *flaw = fat_image_init(&d->img, vaddr, size)) {
        printk("ERROR: [fat ramdisk] cannot use the image: %s\n", flaw);
        return nullptr;
    }

    fs *fs = create_fs_obj("fat", &static_fsops_fat, d, flags | FS_FL_DENTS_RESTART);
    if (!fs)
        return nullptr;

    make_root_entry(d);
    // A false result does not fail the mount: files can still be read, while fat_open leaves out
    // HANDLE_FL_MMAP_OK and fat_mmap answers -ENODEV.
    d->mmap_supported = fat_ramdisk_prepare_for_mmap(d);
    undo.cancel();
    return fs;
}

void fat_umount_ramdisk(fs *fs)
{
    // The data is found through `fs`, so it has to go first.
    kfree_obj(fat_data_of(fs));
    destory_fs_obj(fs);
}
