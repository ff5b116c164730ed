// The device filesystem at "/dev": one flat directory through which programs reach drivers.
//
// Drivers register and make their files during start-up, before any program runs, so neither step
// takes a lock. Drivers and files then stay until power-off.

#pragma once

#include <zomek/common/list.h>
#include <zomek/kernel/fs/handle.h>

// What a driver gives each of its files.
struct devfs_file_info {
    const file_ops *fops;
    u16 special_flags; // HANDLE_FL_*

    // Optional keepers of the driver's area in each handle. The first two give 0 or an error, which
    // refuses the open or the duplication. A duplicate starts as a copy of the original's bytes,
    // and on_dup_extra must not sleep.
    int (*create_extra)(u16 minor, void *extra);
    int (*on_dup_extra)(u16 minor, void *extra);
    void (*destroy_extra)(u16 minor, void *extra);
};

struct devfs_file {
    vfs_entry_type type; // VFS_CHARDEV or VFS_BLKDEV
    list_node dir_node;
    devfs_file_info info;
    u16 dev_major;
    u16 dev_minor;
    const char *name;
    u64 inode;
};

struct driver_info {
    u16 major; // filled in by register_driver()
    const char *name;

    // Sets a new file's `type` and fills in its `info`. 0 or an error.
    int (*create_dev_obj)(u16 minor, devfs_file *file, devfs_file_info *info);
};

constexpr size_t DEVFS_EXTRA_SIZE = 88;

// The tail of every handle of this filesystem.
struct devfs_handle {
    vfs_entry_type type;
    devfs_file *devfile; // the open device; null for the directory, whose cursor is in the position
    alignas(ulong) u8 extra[DEVFS_EXTRA_SIZE]; // the driver's; starts as zeros
};

// For a driver's file operations: the file behind a handle, and the driver's area in the handle.
inline devfs_file *devfs_get_file(fs_handle *h)
{
    return handle_tail<devfs_handle>(h)->devfile;
}

template <typename T>
inline T *devfs_get_extra(fs_handle *h)
{
    static_assert(sizeof(T) <= DEVFS_EXTRA_SIZE);
    static_assert(alignof(T) <= alignof(ulong));
    return reinterpret_cast<T *>(handle_tail<devfs_handle>(h)->extra);
}

// Makes "/dev" and mounts the filesystem there, or panics.
void init_devfs();
fs *get_devfs();

constexpr int DEVFS_ANY_MAJOR = -1;

// Returns the major number; one that is taken is fatal. The record must live for ever.
int register_driver(driver_info *info, int major);
driver_info *get_driver_info(u16 major);

// `name` is not copied and must live for ever. `out` may be null.
[[nodiscard]] int create_dev_file(const char *name, u16 major, u16 minor, devfs_file **out);

// A handle for the kernel's own use, opened for reading and writing without a path. It takes no
// lock, so it can be had during a panic, and it is not for vfs_close().
[[nodiscard]] int devfs_kernel_create_handle_for(devfs_file *file, fs_handle **out);
void devfs_kernel_destory_handle(fs_handle *h);
