// The insides of the FAT filesystem. Once it is mounted nothing in it changes, so nothing is locked
// or counted. An inode is the address of a directory entry in the image.

#pragma once

#include <zomek/common/fat32_base.h>
#include <zomek/kernel/fs/fs_generic.h>
#include <zomek/kernel/fs/vfs.h>

struct fat_fs_data {
    fat_image img;
    u32 root_cluster; // 0 on FAT16
    bool mmap_supported;

    // The image has no entry for its root directory, so this one stands for it.
    fat_entry root_entry;
};

struct fat_handle {
    fat_entry *e;

    // For a file. Its position's `cluster` holds the byte at `off`; FAT_NO_CLUSTER from
    // `readable` on.
    u32 readable; // its size, or less where its chain of clusters is damaged
};

constexpr u32 FAT_NO_CLUSTER = 0xFFFFFFFF;

inline fat_fs_data *fat_data_of(const fs *fs)
{
    return static_cast<fat_fs_data *>(fs->device_data);
}

// file.cpp
int fat_open(vfs_path *p, fs_handle **out, int flags, u32 mode);

// mmap.cpp
[[nodiscard]] bool fat_ramdisk_prepare_for_mmap(fat_fs_data *d);
int fat_mmap(user_mapping *um, page_directory *pdir, int flags);
int fat_munmap(user_mapping *um, ulong vaddr, size_t len);
