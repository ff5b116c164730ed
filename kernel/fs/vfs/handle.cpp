// The life of a handle: allocation, duplication and closing.

#include <zomek/kernel/fs/flock.h>
#include <zomek/kernel/fs/vfs.h>
#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/panic.h>
#include <zomek/kernel/preempt.h>
#include <zomek/kernel/process_mm.h>
#include <zomek/kernel/task.h>

// The panic debugger opens files, and the heap may be the very thing that broke. A panic position
// with no handle pointing to it is free.
constexpr size_t PANIC_HANDLES = 4;
static fs_handle panic_handles[PANIC_HANDLES];
static bool panic_handles_used[PANIC_HANDLES];
static file_pos panic_positions[PANIC_HANDLES];

static bool is_panic_position(const file_pos *pos)
{
    return pos >= panic_positions && pos < panic_positions + PANIC_HANDLES;
}

static file_pos *find_free_panic_position()
{
    for (file_pos &pos : panic_positions)
        if (!pos.ref_count)
            return &pos;
    return nullptr;
}

static file_pos *alloc_file_pos()
{
    file_pos *pos = !__in_panic ? kalloc_obj<file_pos>() : find_free_panic_position();
    if (pos) {
        *pos = {.ref_count = 1};
        kmutex_init(&pos->lock);
    }
    return pos;
}

// As with handles, a panic gives back only the static supply.
static void release_file_pos(file_pos *pos)
{
    if (!pos || release_obj(pos))
        return;

    kmutex_destroy(&pos->lock);
    if (!is_panic_position(pos) && !__in_panic)
        kfree_obj(pos);
}

fs_handle *vfs_alloc_handle_raw()
{
    if (!__in_panic) [[likely]]
        return kalloc_obj<fs_handle>();

    for (size_t i = 0; i < PANIC_HANDLES; i++) {
        if (!panic_handles_used[i]) {
            panic_handles_used[i] = true;
            return &panic_handles[i];
        }
    }
    return nullptr;
}

void vfs_free_handle(fs_handle *h)
{
    if (!__in_panic) [[likely]] {
        release_file_pos(h->h_fpos);
        return kfree_obj(h);
    }

    for (size_t i = 0; i < PANIC_HANDLES; i++) {
        if (h == &panic_handles[i]) {
            release_file_pos(h->h_fpos);
            panic_handles_used[i] = false;
        }
    }
}

fs_handle *vfs_alloc_handle()
{
    fs_handle *h = vfs_alloc_handle_raw();
    if (h)
        *h = {};
    return h;
}

fs_handle *vfs_create_new_handle(fs *fs, const file_ops *fops)
{
    fs_handle *h = vfs_alloc_handle();
    if (!h)
        return nullptr;

    if (!(h->h_fpos = alloc_file_pos())) {
        vfs_free_handle(h);
        return nullptr;
    }
    h->pi = get_curr_proc();
    h->fs = fs;
    h->fops = fops;
    return h;
}

int vfs_dup(fs_handle *h, fs_handle **out)
{
    ASSERT(h != NULL);
    fs *fs = h->fs;

    fs_handle *copy = vfs_alloc_handle_raw();
    if (!copy)
        return -ENOMEM;

    // The tail may hold a cursor that other tasks keep up to date, but only once on_dup has run.
    preempt_guard no_preempt;
    *copy = *h;
    copy->fd_flags = 0;
    retain_obj(copy->h_fpos);
    vfs_retain_inode(fs, vfs_get_inode(h));

    if (int rc = fs->fsops->on_dup ? fs->fsops->on_dup(copy) : 0) {
        vfs_release_inode(fs, vfs_get_inode(h));
        vfs_free_handle(copy);
        return rc;
    }

    if (copy->lf)
        retain_subsys_flock(copy->lf);
    retain_obj(fs);

    *out = copy;
    return 0;
}

void vfs_close(fs_handle *h)
{
    ASSERT(is_preemption_enabled());
    ASSERT(h != NULL);

    fs *fs = h->fs;
    const fs_ops *fsops = fs->fsops;

    remove_all_mappings_of_handle(get_curr_proc(), h);

    if (fsops->on_close)
        fsops->on_close(h);

    // The lock has a reference of its own on the inode. It goes first, so that the last handle's
    // reference is seen to be the last.
    if (h->lf)
        release_subsys_flock(h->lf);

    if (vfs_release_inode(fs, vfs_get_inode(h)) == 0 && fsops->on_close_last_handle)
        fsops->on_close_last_handle(h);

    vfs_free_handle(h);
    release_obj(fs);
    ASSERT(get_ref_count(fs) > 0);
}
