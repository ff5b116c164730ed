// Directory listings, as Linux's records. Unlike Linux's they are packed, not aligned to 8 bytes.

#include <zomek/kernel/fs/vfs.h>
#include <zomek/kernel/preempt.h>

struct linux_dirent64 {
    u64 d_ino;
    s64 d_off; // the position after this entry
    u16 d_reclen;
    u8 d_type;
    char d_name[1];
};

constexpr size_t DIRENT_NAME_OFFSET = offsetof(linux_dirent64, d_name);
static_assert(sizeof(linux_dirent64) == 20 && DIRENT_NAME_OFFSET == 19);

enum : u8 {
    DT_FIFO = 1,
    DT_CHR = 2,
    DT_DIR = 4,
    DT_BLK = 6,
    DT_REG = 8,
    DT_LNK = 10,
};

static u8 vfs_type_to_linux_dirent_type(vfs_entry_type t)
{
    ASSERT(t != VFS_NONE);

    static constexpr u8 from_vfs_file_on[] = {DT_REG, DT_DIR, DT_LNK, DT_CHR, DT_BLK, DT_FIFO};
    return from_vfs_file_on[t - VFS_FILE];
}

struct listing {
    fs_handle *h;
    user_ptr<char> buf;
    size_t size;
    size_t written;
    u64 to_skip; // entries that an earlier call returned
};

static int put_dirent(const vfs_dirent *entry, void *arg)
{
    auto *l = static_cast<listing *>(arg);
    if (l->to_skip) {
        l->to_skip--;
        return 0;
    }

    const linux_dirent64 head = {
        .d_ino = entry->ino,
        .d_off = s64(l->h->h_fpos->off + 1),
        .d_reclen = u16(sizeof(linux_dirent64) + entry->name_len),
        .d_type = vfs_type_to_linux_dirent_type(entry->type),
    };
    if (head.d_reclen > l->size - l->written)
        return -EINVAL;

    const user_ptr<char> record = l->buf + l->written;
    if (copy_to_user(record, &head, DIRENT_NAME_OFFSET) ||
        copy_to_user(record + DIRENT_NAME_OFFSET, entry->name, entry->name_len))
        return -EFAULT;

    l->written += head.d_reclen;
    l->h->h_fpos->off++;
    return 0;
}

int vfs_getdents64(fs_handle *hb, user_ptr<char> buf, size_t size)
{
    ASSERT(is_preemption_enabled());
    ASSERT(hb != NULL);

    fs *fs = hb->fs;
    if (!fs->fsops->getdents)
        return -ENOTDIR;

    listing l = {
        .h = hb,
        .buf = buf,
        .size = size,
        .to_skip = fs->flags & FS_FL_DENTS_RESTART ? hb->h_fpos->off : 0,
    };

    fs_shlock_guard lock(fs);
    const int rc = fs->fsops->getdents(hb, put_dirent, &l);

    // The cursor has passed what was written. Whatever stopped the listing waits for the next call.
    return l.written ? l.written : rc;
}
