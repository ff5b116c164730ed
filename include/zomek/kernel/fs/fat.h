// A FAT16 or FAT32 image in memory, as a read-only filesystem.

#pragma once

#include <zomek/common/types.h>

struct fs;

// The image is a ramdisk of the physical memory map, and may be realigned in place. Null when
// memory runs out, or, with a message that says why, when the image cannot be read.
[[nodiscard]] fs *fat_mount_ramdisk(void *vaddr, size_t size, u32 flags);

// Of a filesystem that no mount point and no handle holds. The image stays.
void fat_umount_ramdisk(fs *fs);
