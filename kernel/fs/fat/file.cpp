// Handles on the ramdisk. Each position keeps a cursor in its file's chain of clusters, so that
// reading on never starts over. The chain is measured once, at open, and followed without checks
// after that.

#include "fat_int.h"

#include <zomek/common/string.h>

// Needs `e` and `readable` to be set already. A file with nothing to read has no cluster to point
// at, hence the special value.
static void fat_rewind(fs_handle *h)
{
    const auto *fh = handle_tail<fat_handle>(h);
    h->h_fpos->off = 0;
    h->h_fpos->mark.cluster = fh->readable ? fat_get_first_cluster(fh->e) : FAT_NO_CLUSTER;
}

// Links in a chain lead only forward, so `target` must not be less than the current offset;
// fat_seek rewinds first when it is. A cursor already at FAT_NO_CLUSTER is not followed, as any
// later target is past `readable` too.
static void fat_seek_forward(fs_handle *h, u64 target)
{
    const fat_image &img = fat_data_of(h->fs)->img;
    const auto *fh = handle_tail<fat_handle>(h);
    file_pos *pos = h->h_fpos;

    if (target >= fh->readable) {
        pos->mark.cluster = FAT_NO_CLUSTER;
    } else {
        // Counts the cluster boundaries crossed. With clusters of 4096 bytes, going from 5000 to
        // 13000 takes 3 - 1 = 2 steps. The old offset is needed here, so it is replaced only
        // afterwards.
        for (u32 n = u32(target) / img.cluster_size - u32(pos->off) / img.cluster_size; n; n--)
            pos->mark.cluster = fat_next_cluster(img, pos->mark.cluster);
    }
    pos->off = target;
}

static ssize_t fat_read(fs_handle *h, char *buf, size_t len, u64 *pos)
{
    const fat_image &img = fat_data_of(h->fs)->img;
    const auto *fh = handle_tail<fat_handle>(h);

    if (pos != &h->h_fpos->off)
        return -EPERM; // pread: the cursor stands for the handle's own position only
    if (fat_is_directory(fh->e))
        return -EISDIR;
    // Past the readable part but still within the recorded size, the chain is damaged and the read
    // fails. From the recorded size on it is the ordinary end of file.
    if (*pos >= fh->readable)
        return len && *pos < fat_get_file_size(fh->e) ? -EIO : 0;

    // Keeps the loop within the readable part, where the cursor is a real cluster.
    len = min<size_t>(len, fh->readable - *pos);

    // Each round stays within one cluster. With clusters of 4096 bytes, 200 bytes from offset 4000
    // are copied as 96 and then 104.
    for (size_t done = 0; done < len;) {
        const u32 in_cluster = u32(*pos) % img.cluster_size;
        const size_t chunk = min<size_t>(len - done, img.cluster_size - in_cluster);
        const u8 *data = fat_get_pointer_to_cluster_data(img, h->h_fpos->mark.cluster);

        memcpy(buf + done, data + in_cluster, chunk);
        done += chunk;
        // `pos` points at the handle's own offset, as tested above, so this advances `*pos` along
        // with the cursor. Adding the chunk to `*pos` separately would count it twice.
        fat_seek_forward(h, *pos + chunk);
    }
    return len;
}

static ssize_t fat_write(fs_handle *h, const char *, size_t, u64 *)
{
    // fat_open refuses write access, so no file handle here is open for writing.
    return fat_is_directory(handle_tail<fat_handle>(h)->e) ? -EISDIR : -EBADF;
}

// A directory's position is a count of entries, which the VFS skips when it next lists.
static s64 fat_dir_seek(fs_handle *h, s64 off, int whence)
{
    if (whence != SEEK_SET || off < 0)
        return -EINVAL;

    s64 seen = 0;
    const u32 cluster = fat_get_first_cluster(handle_tail<fat_handle>(h)->e);
    // Stops the walk at the entry that completes the count. In a directory with five entries,
    // offset 5 is accepted as the end and offset 6 is refused below.
    const auto count_up_to_off = [&](const fat_entry *, const char *) { return ++seen >= off; };

    if (int rc = fat_walk(fat_data_of(h->fs)->img, nullptr, cluster, count_up_to_off))
        return rc;
    if (seen < off)
        return -EINVAL;

    h->h_fpos->off = off;
    return off;
}

static s64 fat_seek(fs_handle *h, s64 off, int whence)
{
    const fat_entry *e = handle_tail<fat_handle>(h)->e;
    if (fat_is_directory(e))
        return fat_dir_seek(h, off, whence);

    const s64 target = seek_target(h, off, whence, fat_get_file_size(e));
    if (target < 0)
        return target;

    // Going back means following the chain again from the file's first cluster. A target past the
    // end is accepted, and reads there return 0.
    if (u64(target) < h->h_fpos->off)
        fat_rewind(h);
    fat_seek_forward(h, target);
    return target;
}

static constexpr file_ops static_ops_fat = {
    .read = fat_read,
    .write = fat_write,
    .ioctl = no_ioctl,
    .seek = fat_seek,
    .mmap = fat_mmap,
    .munmap = fat_munmap,
};

int fat_open(vfs_path *p, fs_handle **out, int flags, u32)
{
    const fat_fs_data *d = fat_data_of(p->fs);
    auto *e = static_cast<fat_entry *>(p->fs_path.inode);

    if (int rc = check_open_without_create(p, flags))
        return rc;
    // Comes after the check for existence, so a missing name opened for writing without O_CREAT
    // gives -ENOENT and not -EROFS.
    if (flags_allow_write(flags))
        return -EROFS;

    fs_handle *h = vfs_create_new_handle(p->fs, &static_ops_fat);
    if (!h)
        return -ENOMEM;

    auto *fh = handle_tail<fat_handle>(h);
    fh->e = e;
    // Measures the chain once for all later reads and seeks. It has to be stored before
    // fat_rewind, which chooses the cursor by it.
    fh->readable = fat_get_readable_size(d->img, e);
    fat_rewind(h);
    h->special_flags = d->mmap_supported ? HANDLE_FL_MMAP_OK : 0;

    *out = h;
    return 0;
}
