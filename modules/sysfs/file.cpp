// Property files: how reads, writes and mappings become calls of a property's type.
//
// A direct or buffered property is read from the handle's own copy of the value, so a reader that
// takes a byte at a time sees one value whole. A streaming property has no copy.

#include "sysfs_int.h"

#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/paging.h>
#include <zomek/kernel/preempt.h>
#include <zomek/kernel/process_mm.h>

constexpr size_t DIRECT_VALUE_MAX = 16 * KB;

static sysfs_handle *tail_of(fs_handle *h)
{
    return handle_tail<sysfs_handle>(h);
}

static bool is_direct(const sysfs_handle *sh)
{
    return sh->data_max_len == 0;
}

static bool is_streaming(const sysfs_handle *sh)
{
    return sh->data_max_len < 0;
}

static size_t copy_size(const sysfs_handle *sh)
{
    return is_direct(sh) ? DIRECT_VALUE_MAX : sh->data_max_len;
}

s64 sysfs_get_buf_sz(const sysfs_inode *i)
{
    const auto get_buf_sz = i->prop->type->get_buf_sz;
    return get_buf_sz ? get_buf_sz(i->obj, i->prop_data) : 0;
}

static s64 call_hook(const sysfs_inode *i, sysobj_hooks::hook sysobj_hooks::*which)
{
    const sysobj_hooks::hook hook = i->obj->hooks ? i->obj->hooks->*which : nullptr;
    return hook ? hook(i->obj, i->prop, i->prop_data) : 0;
}

static ssize_t sysfs_call_load(const sysfs_inode *i, char *buf, size_t size, u64 off)
{
    if (s64 rc = call_hook(i, &sysobj_hooks::pre_load); rc < 0)
        return rc;

    const s64 rc = i->prop->type->load(i->obj, i->prop_data, buf, size, off);
    call_hook(i, &sysobj_hooks::post_load);
    return min<s64>(rc, size);
}

static ssize_t sysfs_call_store(const sysfs_inode *i, const char *buf, size_t len)
{
    if (s64 rc = call_hook(i, &sysobj_hooks::pre_store); rc < 0)
        return rc;

    const s64 rc = i->prop->type->store(i->obj, i->prop_data, buf, len);
    call_hook(i, &sysobj_hooks::post_store);
    return rc;
}

// The copy is zeroed, since a write past the end of the value makes the bytes between part of it.
static int sysfs_load_data(sysfs_handle *sh)
{
    ASSERT(!sh->data && !is_streaming(sh));

    char *buf = kzalloc_array<char>(copy_size(sh));
    if (!buf)
        return -ENOMEM;

    const sysfs_inode *i = sh->inode;
    const ssize_t len = i->prop->type->load ? sysfs_call_load(i, buf, copy_size(sh), 0) : 0;
    if (len < 0) {
        kfree_array(buf, copy_size(sh));
        return len;
    }

    sh->data = buf;
    sh->data_len = len;
    return 0;
}

static void forget_data(sysfs_handle *sh)
{
    sh->data = nullptr;
    sh->data_len = 0;
    list_node_init(&sh->dirty_node);
}

static void free_data(sysfs_handle *sh)
{
    preempt_guard no_preempt;
    list_remove(&sh->dirty_node);
    kfree_array(sh->data, copy_size(sh));
    forget_data(sh);
}

// A store that fails leaves the handle dirty.
static void sysfs_flush_data(sysfs_handle *sh)
{
    preempt_guard no_preempt;
    if (list_node_is_empty(&sh->dirty_node))
        return;

    if (sysfs_call_store(sh->inode, sh->data, sh->data_len) >= 0) {
        list_remove(&sh->dirty_node);
        list_node_init(&sh->dirty_node);
    }
}

static ssize_t sysfs_file_read(fs_handle *h, char *buf, size_t len, u64 *pos)
{
    sysfs_handle *sh = tail_of(h);
    if (!len || !sh->inode->prop->type->load)
        return 0;

    if (is_streaming(sh)) {
        const ssize_t rc = sysfs_call_load(sh->inode, buf, len, *pos);
        *pos += max<ssize_t>(rc, 0);
        return rc;
    }

    if (is_direct(sh) && *pos == 0)
        free_data(sh); // reading from the start gives the value as it is now
    if (int rc = sh->data ? 0 : sysfs_load_data(sh))
        return is_direct(sh) ? rc : 0;
    if (*pos >= sh->data_len)
        return 0;

    len = min<size_t>(len, sh->data_len - *pos);
    memcpy(buf, sh->data + *pos, len);
    *pos += len;
    return len;
}

static ssize_t sysfs_file_write(fs_handle *h, const char *buf, size_t len, u64 *pos)
{
    sysfs_handle *sh = tail_of(h);
    if (!sh->inode->prop->type->store || is_streaming(sh))
        return -EINVAL;
    if (is_direct(sh))
        return sysfs_call_store(sh->inode, buf, len);

    if (!sh->data && sysfs_load_data(sh) != 0)
        return -ENOSPC;
    if (!len || *pos >= copy_size(sh))
        return 0;

    preempt_guard no_preempt;
    len = min<size_t>(len, copy_size(sh) - *pos);
    memcpy(sh->data + *pos, buf, len);
    *pos += len;
    sh->data_len = max<size_t>(sh->data_len, *pos);

    if (list_node_is_empty(&sh->dirty_node))
        list_add_tail(&sysfs_data_of(h->fs)->dirty_handles, &sh->dirty_node);
    return len;
}

static s64 sysfs_file_seek(fs_handle *h, s64 off, int whence)
{
    const sysfs_handle *sh = tail_of(h);
    const s64 target = seek_target(h, off, whence, __builtin_llabs(sh->data_max_len));
    if (target < 0 || (target > 0 && is_direct(sh)))
        return -EINVAL;

    h->h_fpos->off = target;
    return target;
}

static int sysfs_mmap(user_mapping *um, page_directory *pdir, int flags)
{
    if (flags & MMAP_FL_REGISTER_ONLY)
        return 0;

    const sysfs_handle *sh = tail_of(um->h);
    const sysfs_inode *i = sh->inode;
    const auto get_data_ptr = i->prop->type->get_data_ptr;
    if (!is_streaming(sh) || !get_data_ptr || s64{um->off} + um->len > -sh->data_max_len)
        return -EACCES;

    const void *data = get_data_ptr(i->obj, i->prop_data);
    if (!data || !is_page_aligned(va_to_pa(data)))
        return -EACCES;

    const size_t wanted = um->len / PAGE_SIZE;
    const size_t mapped = map_pages(pdir, um->vaddr, va_to_pa(data) + um->off, wanted,
                                    PAGING_FL_US | PAGING_FL_SHARED);
    if (mapped < wanted) {
        unmap_pages(pdir, um->vaddr, mapped, false);
        return -ENOMEM;
    }
    return 0;
}

static int sysfs_munmap(user_mapping *um, ulong vaddr, size_t len)
{
    return is_streaming(tail_of(um->h)) ? generic_fs_munmap(um, vaddr, len) : -EACCES;
}

static int sysfs_fsync(fs_handle *h)
{
    sysfs_flush_data(tail_of(h));
    return 0;
}

static constexpr file_ops static_ops_file_sysfs = {
    .read = sysfs_file_read,
    .write = sysfs_file_write,
    .ioctl = no_ioctl,
    .seek = sysfs_file_seek,
    .mmap = sysfs_mmap,
    .munmap = sysfs_munmap,
    .fsync = sysfs_fsync,
    .fdatasync = sysfs_fsync,
};

int sysfs_open_file(fs *fs, sysfs_inode *i, fs_handle **out)
{
    fs_handle *h = vfs_create_new_handle(fs, &static_ops_file_sysfs);
    if (!h)
        return -ENOMEM;

    sysfs_handle *sh = tail_of(h);
    *sh = {.inode = i, .data_max_len = sysfs_get_buf_sz(i)};
    list_node_init(&sh->dirty_node);

    if (int rc = sh->data_max_len > 0 ? sysfs_load_data(sh) : 0) {
        vfs_free_handle(h);
        return rc;
    }

    h->special_flags = HANDLE_FL_NO_FLOCK;
    retain_obj(i);
    *out = h;
    return 0;
}

// A change that cannot be stored even now is lost.
void sysfs_on_close(fs_handle *h)
{
    sysfs_handle *sh = tail_of(h);
    if (sh->data) {
        sysfs_flush_data(sh);
        free_data(sh);
    }
}

// The value's copy and its changes stay with the original. The duplicate loads one of its own.
int sysfs_on_dup(fs_handle *copy)
{
    forget_data(tail_of(copy));
    return 0;
}

void sysfs_syncfs(fs *fs)
{
    preempt_guard no_preempt;
    for (sysfs_handle &sh : list_of<&sysfs_handle::dirty_node>(sysfs_data_of(fs)->dirty_handles))
        sysfs_flush_data(&sh);
}
