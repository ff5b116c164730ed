// A file's attributes, as Linux lays them out on i386.

#pragma once

#include <zomek/common/types.h>

enum : u32 {
    S_IFMT = 0170000,
    S_IFIFO = 0010000,
    S_IFCHR = 0020000,
    S_IFDIR = 0040000,
    S_IFBLK = 0060000,
    S_IFREG = 0100000,
    S_IFLNK = 0120000,

    S_IRUSR = 0400,
    S_IWUSR = 0200,
    S_IXUSR = 0100,
    ACCESSPERMS = 0777,
};

constexpr u32 STAT_BLOCK_SIZE = 512;

struct stat_time {
    u32 tv_sec;
    u32 tv_nsec;
};

struct stat64 {
    u64 st_dev;
    u32 __pad0;
    u32 __st_ino; // for programs older than 64-bit inode numbers; left 0
    u32 st_mode;
    u32 st_nlink;
    u32 st_uid;
    u32 st_gid;
    u64 st_rdev;
    u32 __pad3;
    s64 st_size;
    u32 st_blksize;
    u64 st_blocks; // of STAT_BLOCK_SIZE
    stat_time st_atim;
    stat_time st_mtim;
    stat_time st_ctim;
    u64 st_ino;
};

static_assert(sizeof(stat64) == 96 && offsetof(stat64, st_size) == 44);
