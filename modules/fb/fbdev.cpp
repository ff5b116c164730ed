// /dev/fb0: the pixels as a file that can be read, written and mapped.

#include "screen.h"
#include "screeninfo.h"

#include <zomek/kernel/fs/devfs.h>
#include <zomek/kernel/fs/fs_generic.h>
#include <zomek/kernel/module.h>
#include <zomek/kernel/preempt.h>
#include <zomek/kernel/process_mm.h>
#include <zomek/kernel/task.h>
#include <zomek/kernel/tty.h>
#include <zomek/modules/fb.h>

#include <span>

constexpr int FB_MAJOR = 29;

// Those of all processes, by inode_node; fork adds its copies. Guarded by disabling preemption.
static constinit list fb_mappings = empty_list(fb_mappings);

// As much of `len` from `pos` on as lies within the framebuffer.
static std::span<u8> bytes_at(u64 pos, size_t len)
{
    const u32 start = min<u64>(pos, fb.size);
    return {fb.vaddr + start, min<size_t>(len, fb.size - start)};
}

// The position moves only over bytes that were copied.
static ssize_t fb_read(fs_handle *, char *user_buf, size_t len, u64 *pos)
{
    const std::span<u8> bytes = bytes_at(*pos, len);
    if (copy_to_user(direct_user_buf(user_buf), bytes.data(), bytes.size()))
        return -EFAULT;

    *pos += bytes.size();
    return bytes.size();
}

static ssize_t fb_write(fs_handle *, const char *user_buf, size_t len, u64 *pos)
{
    const std::span<u8> bytes = bytes_at(*pos, len);
    if (copy_from_user(bytes.data(), direct_user_buf(user_buf), bytes.size()))
        return -EFAULT;

    *pos += bytes.size();
    return bytes.size();
}

static s64 fb_seek(fs_handle *h, s64 off, int whence)
{
    const s64 pos = seek_target(h, off, whence, fb.size);
    if (pos < 0 || pos > fb.size)
        return -EINVAL;

    h->h_fpos->off = pos;
    return pos;
}

static fb_var_screeninfo var_info()
{
    return {
        .xres = fb.width,
        .yres = fb.height,
        .xres_virtual = fb.width,
        .yres_virtual = fb.height,
        .bits_per_pixel = fb.bpp,
        .red = {fb.red.position, fb.red.mask_size},
        .green = {fb.green.position, fb.green.mask_size},
        .blue = {fb.blue.position, fb.blue.mask_size},
    };
}

static fb_fix_screeninfo fix_info()
{
    return {.id = "fbdev", .smem_start = fb.paddr, .smem_len = fb.size, .line_length = fb.pitch};
}

static int fb_ioctl(fs_handle *, ulong request, user_ptr<void> arg)
{
    switch (request) {
    case FBIOGET_VSCREENINFO:
        return arg.as<fb_var_screeninfo>().write(var_info());
    case FBIOGET_FSCREENINFO:
        return arg.as<fb_fix_screeninfo>().write(fix_info());
    default:
        return -EINVAL;
    }
}

static int fb_user_mmap(const user_mapping *um, page_directory *pdir)
{
    if (um->off || um->len > page_round_up(fb.size))
        return -EINVAL;
    if (!map_framebuffer(pdir, fb.paddr, um->vaddr, um->len, true))
        return -ENOMEM;

    if (!(um->prot & PROT_WRITE))
        for (size_t offset = 0; offset < um->len; offset += PAGE_SIZE)
            set_page_rw(pdir, um->vaddr + offset, false);
    return 0;
}

static int fbdev_mmap(user_mapping *um, page_directory *pdir, int flags)
{
    ASSERT(is_page_aligned(um->len));

    if (!(flags & MMAP_FL_REGISTER_ONLY))
        if (int rc = fb_user_mmap(um, pdir))
            return rc;

    if (!(flags & MMAP_FL_NO_REGISTER)) {
        preempt_guard no_preempt;
        list_add_tail(&fb_mappings, &um->inode_node);
    }
    return 0;
}

static int fbdev_munmap(user_mapping *um, ulong vaddr, size_t len)
{
    generic_fs_munmap(um, vaddr, len);

    // A program that dies while it has the screen cannot give it back to the console itself.
    const list_of<&user_mapping::inode_node> mappings(fb_mappings);
    const bool dying = get_curr_task()->nested_sig_handlers == SIG_TASK_DYING;

    if (dying && mappings.first() == um && mappings.last() == um)
        tty_restore_kd_text_mode(get_curr_proc()->proc_tty);
    return 0;
}

static constexpr file_ops static_ops_fb = {
    .read = fb_read,
    .write = fb_write,
    .ioctl = fb_ioctl,
    .seek = fb_seek,
    .mmap = fbdev_mmap,
    .munmap = fbdev_munmap,
};

static int create_fb_device(u16, devfs_file *file, devfs_file_info *info)
{
    file->type = VFS_CHARDEV;
    info->fops = &static_ops_fb;
    info->special_flags = HANDLE_FL_DIRECT_USER_BUF | HANDLE_FL_MMAP_OK;
    return 0;
}

static constinit driver_info fb_driver = {.name = "fb", .create_dev_obj = create_fb_device};

static void init_fbdev()
{
    if (!use_framebuffer())
        return;

    // With the console on a serial line, nobody has done this yet.
    fb_map_in_kernel_space();

    register_driver(&fb_driver, FB_MAJOR);
    if (int rc = create_dev_file("fb0", FB_MAJOR, 0, nullptr))
        panic("TTY: unable to create /dev/fb0 (error: %d)", rc);
}

static const module fb_module = {.name = "fb", .priority = 300, .init = init_fbdev};
REGISTER_MODULE(fb_module)
