// Filesystems over the ramdisk's image give back all they took when they are unmounted.

#include "support.h"

#include <zomek/kernel/fs/fat.h>
#include <zomek/kernel/kmalloc_debug.h>
#include <zomek/kernel/preempt.h>
#include <zomek/kernel/system_mmap.h>

// Small blocks come from 32 KB heaps, which this sees only as they are made and destroyed.
static size_t bytes_in_main_heaps()
{
    size_t total = 0;
    debug_kmalloc_heap_info info;
    for (int i = 0; debug_kmalloc_get_heap_info(i, &info); i++)
        total += info.mem_allocated;
    return total;
}

SELF_TEST(fat_ramdisk, se_short)
{
    constexpr int MOUNTS = 2000; // leaking the two records of each would hold over 200 KB
    constexpr size_t SLACK = 64 * KB;

    void *image;
    size_t size;
    ASSERT(system_mmap_get_ramdisk(0, &image, &size) >= 0);

    preempt_guard no_preempt; // so that nobody else allocates meanwhile
    const size_t before = bytes_in_main_heaps();
    for (int i = 0; i < MOUNTS; i++) {
        fs *fs = fat_mount_ramdisk(image, size, 0);
        ASSERT(fs != NULL);
        fat_umount_ramdisk(fs);
    }
    const size_t after = bytes_in_main_heaps();

    printk("Main heaps: %zu bytes in use before, %zu after\n", before, after);
    ASSERT(after <= before + SLACK);
    se_end();
}
