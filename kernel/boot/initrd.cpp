// The first filesystems. The system is of no use without them, so every failure is a panic.

#include "initrd.h"

#include <zomek/kernel/cwd.h>
#include <zomek/kernel/fs/fat.h>
#include <zomek/kernel/fs/mount.h>
#include <zomek/kernel/fs/ramfs.h>
#include <zomek/kernel/fs/vfs.h>
#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/system_mmap.h>
#include <zomek/kernel/task.h>

static void make_directory(const char *path)
{
    if (int rc = vfs_mkdir(path, 0777))
        panic("vfs_mkdir(\"%s\") failed with error: %d", path, rc);
}

// Half of memory for the files of "/" and "/tmp", as Linux gives its own in-memory filesystem.
static void mount_root()
{
    fs *root = ramfs_create(kmalloc_get_max_tot_heap_free() / 2);
    if (!root)
        panic("Unable to create ramfs");

    if (int rc = mp_init(root))
        panic("mp_init() failed with error: %d", rc);

    make_directory("/tmp");

    // Every process descends from this one, and so starts there too.
    process *pi = kernel_process_pi;
    ASSERT(pi == get_curr_proc());

    const vfs_path cwd = {.fs = root, .fs_path = vfs_get_root_entry(root)};
    process_set_cwd2_nolock_raw(pi, &cwd);
}

void mount_initrd()
{
    void *ramdisk;
    size_t size;

    if (system_mmap_get_ramdisk(0, &ramdisk, &size) < 0)
        panic("system_mmap_get_ramdisk_vaddr(0) failed");

    mount_root();

    fs *initrd = fat_mount_ramdisk(ramdisk, size, 0);
    if (!initrd)
        panic("Unable to mount the initrd fat32 RAMDISK");

    make_directory("/initrd");

    if (int rc = mp_add(initrd, "/initrd"))
        panic("mp_add() failed with error: %d", rc);
}
