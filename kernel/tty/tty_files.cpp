// The ttys' device files. Those of major 4 name a tty; /dev/tty0, /dev/tty and /dev/console stand
// for one that is looked up again in every operation.

#include "tty_int.h"

#include <zomek/common/string.h>
#include <zomek/kernel/fs/devfs.h>
#include <zomek/kernel/kmalloc.h>

constexpr u16 MINOR_CURRENT_TTY = 0; // of TTY_MAJOR
constexpr u16 MINOR_DEV_TTY = 0;     // of TTYAUX_MAJOR
constexpr u16 MINOR_DEV_CONSOLE = 1;

// Null only for /dev/tty in a process without a controlling tty.
static tty *tty_of(fs_handle *h)
{
    const devfs_file *file = devfs_get_file(h);
    if (file->dev_major == TTY_MAJOR)
        return file->dev_minor == MINOR_CURRENT_TTY ? __curr_tty : ttys[file->dev_minor];

    tty *t = get_curr_process_tty();
    return !t && file->dev_minor == MINOR_DEV_CONSOLE ? get_console_tty() : t;
}

static ssize_t tty_read(fs_handle *h, char *buf, size_t len, u64 *pos)
{
    ASSERT(*pos == 0);
    tty *t = tty_of(h);
    auto *eh = devfs_get_extra<tty_handle_extra>(h);
    return t ? tty_read_int(t, eh, h->fl_flags & O_NONBLOCK, buf, len) : -ENXIO;
}

static ssize_t tty_write(fs_handle *h, const char *buf, size_t len, u64 *pos)
{
    ASSERT(*pos == 0);
    tty *t = tty_of(h);
    return t ? tty_write_int(t, buf, len) : -ENXIO;
}

static int tty_ioctl(fs_handle *h, ulong request, user_ptr<void> arg)
{
    tty *t = tty_of(h);
    return t ? tty_ioctl_int(t, request, arg) : -ENXIO;
}

// Without a tty, a read fails at once rather than blocks.
static bool tty_read_ready(fs_handle *h)
{
    const tty *t = tty_of(h);
    const auto *eh = devfs_get_extra<tty_handle_extra>(h);
    return !t || tty_read_ready_int(t, eh, h->fl_flags & O_NONBLOCK);
}

static kcond *tty_get_rready_cond(fs_handle *h)
{
    tty *t = tty_of(h);
    return t ? &t->input_cond : nullptr;
}

static constinit const file_ops static_ops_tty = {
    .read = tty_read,
    .write = tty_write,
    .ioctl = tty_ioctl,
    .read_ready = tty_read_ready,
    .get_rready_cond = tty_get_rready_cond,
};

static int tty_create_extra(u16, void *extra)
{
    auto *eh = static_cast<tty_handle_extra *>(extra);
    eh->read_buf = kzalloc_array<u8>(TTY_READ_BUF_SIZE);
    return eh->read_buf ? 0 : -ENOMEM;
}

static int tty_on_dup_extra(u16, void *extra)
{
    auto *eh = static_cast<tty_handle_extra *>(extra);
    ASSERT(eh->read_buf);

    u8 *copy = kalloc_array<u8>(TTY_READ_BUF_SIZE);
    if (!copy)
        return -ENOMEM;

    memcpy(copy, eh->read_buf, eh->read_buf_used);
    eh->read_buf = copy;
    return 0;
}

static void tty_destroy_extra(u16, void *extra)
{
    auto *eh = static_cast<tty_handle_extra *>(extra);
    ASSERT(eh->read_buf);
    kfree_array(eh->read_buf, TTY_READ_BUF_SIZE);
}

static int tty_create_device_file(u16, devfs_file *file, devfs_file_info *info)
{
    file->type = VFS_CHARDEV;
    *info = {
        .fops = &static_ops_tty,
        .create_extra = tty_create_extra,
        .on_dup_extra = tty_on_dup_extra,
        .destroy_extra = tty_destroy_extra,
    };
    return 0;
}

static void create_file_or_panic(const char *name, u16 major, u16 minor)
{
    if (int rc = create_dev_file(name, major, minor, nullptr))
        panic("TTY: unable to create devfile /dev/%s (error: %d)", name, rc);
}

int tty_create_file(tty *t)
{
    return create_dev_file(t->dev_filename, TTY_MAJOR, t->minor, &t->devfile);
}

void init_tty_driver()
{
    static constinit driver_info driver = {.name = "tty", .create_dev_obj = tty_create_device_file};
    register_driver(&driver, TTY_MAJOR);
    create_file_or_panic("tty0", TTY_MAJOR, MINOR_CURRENT_TTY);
}

void init_ttyaux()
{
    static constinit driver_info driver = {.name = "ttyaux",
                                           .create_dev_obj = tty_create_device_file};
    register_driver(&driver, TTYAUX_MAJOR);
    create_file_or_panic("tty", TTYAUX_MAJOR, MINOR_DEV_TTY);
    create_file_or_panic("console", TTYAUX_MAJOR, MINOR_DEV_CONSOLE);
}
